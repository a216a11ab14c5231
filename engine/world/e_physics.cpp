#include "engine/world/e_physics.h"

#include "engine/core/e_error.h"
#include "engine/world/e_control.h"

#include <algorithm>
#include <cmath>
#include <limits>

void TBody::SetVertexCount(int n) {
    const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
    LocalShape.resize(count);
    WorldShape.resize(count);
}

void TBody::UpdateRadius() {
    Radius = 0;
    for (const TVector2D& v : LocalShape) {
        const float length = Vec2Length(v);
        if (length > Radius) Radius = length;
    }
}

namespace {

void PlaceShape(const std::vector<TVector2D>& local, const TBodyState& s, std::vector<TVector2D>& world) {
    TMatrix2D rotation;
    Mat2Rotation(rotation, s.Angle);
    for (size_t i = 0; i < world.size() && i < local.size(); ++i)
        world[i] = Vec2Add(Vec2Transform(local[i], rotation), s.Position);
}

} // namespace

void TBody::UpdateWorldShape(const TBodyState& s) {
    PlaceShape(LocalShape, s, WorldShape);
}

int SubStepCount(float dt) {
    if (!(dt > 0) || !std::isfinite(dt)) return 1;
    // A hair under a whole number of steps is that number: 1/60 s is one step, not two.
    const float steps = std::ceil(dt / MaxStepSeconds - 1e-4f);
    return static_cast<int>(std::clamp(steps, 1.0f, static_cast<float>(MaxSubSteps)));
}

const TControlLayer& TPhysics::WallLayer() const {
    return Walls ? *Walls : ControlLayer;
}

void TPhysics::ClearForces() {
    for (TBody* body : BodyList) {
        Vec2Zero(body->State.Force);
        body->State.Torque = 0;
    }
}

void TPhysics::Step(float dt) {
    Integrate(dt);
    Collide();
    Commit();
}

void TPhysics::Integrate(float dt) {
    for (TBody* body : BodyList) {
        if (body->ResetPending) {
            body->ResetPending = false;
            body->NextState = body->ResetState;
            body->PreviousShape.clear();
            continue;
        }
        const TBodyState& s = body->State;
        body->PreviousShape.resize(body->LocalShape.size());
        PlaceShape(body->LocalShape, s, body->PreviousShape);
        TBodyState& next = body->NextState;
        next.Velocity = Vec2Add(s.Velocity, Vec2Scale(s.Force, dt * body->InvMass));
        next.AngularVelocity = s.AngularVelocity + s.Torque * dt * body->InvInertia;
        next.Position = Vec2Add(s.Position, Vec2Scale(s.Velocity, dt));
        next.Angle = s.Angle + s.AngularVelocity * dt;
        body->UpdateWorldShape(next);
    }
}

namespace {

// The centre lies behind the line, between its ends: the body is coming back
// from outside this wall, which lets it through.
bool CentreBehindLine(const TVector2D& centre, const TVector2D& a, const TVector2D& b) {
    const TVector2D along = Vec2Sub(b, a);
    const float lengthSq = Vec2LengthSq(along);
    const float s = Vec2Dot(Vec2Sub(centre, a), along);
    return PointLineDistance(centre, a, b) > 0 && s >= 0 && s <= lengthSq;
}

// The vertex that went deepest through the wall this step is put back just
// inside the band, the body moving with it along the wall's normal (so every
// other vertex comes back at least as far), and then takes the wall's impulse
// as a vertex in the band does.
void ResolveCrossing(TBody& body, const TVector2D& a, const TVector2D& b, const TVector2D& normal) {
    size_t deepest = body.WorldShape.size();
    float deepestDepth = 0;
    for (size_t v = 0; v < body.WorldShape.size(); ++v) {
        float depth = 0;
        if (VertexCrossedWall(a, b, body.PreviousShape[v], body.WorldShape[v], depth) &&
            depth > deepestDepth) {
            deepest = v;
            deepestDepth = depth;
        }
    }
    if (deepest == body.WorldShape.size()) return;
    // As deep as it started, but at most half the band and never on the line.
    const float target =
        std::clamp(PointLineDistance(body.PreviousShape[deepest], a, b), 0.01f, WallDepth / 2);
    Vec2AddTo(body.NextState.Position, Vec2Scale(normal, deepestDepth - target));
    body.UpdateWorldShape(body.NextState);
    ResolveLineContact(body, body.WorldShape[deepest], normal);
}

} // namespace

void TPhysics::Collide() {
    for (TBody* body : BodyList) body->Collided = false;
    const TControlLayer& layer = WallLayer();
    const TLineList& lines = *layer.Lines;
    const TWallGrid& walls = layer.Walls();
    for (TBody* bodyI : BodyList) {
        TBody& i = *bodyI;
        // Only the lines near the body's vertices, in list order as if all were visited.
        // A vertex that is not finite touches no line with finite ends.
        // The box covers the whole step's path, for the swept test.
        const bool swept = i.PreviousShape.size() == i.WorldShape.size();
        float minX = std::numeric_limits<float>::infinity(), minY = minX;
        float maxX = -minX, maxY = -minX;
        for (const auto* shape : {&i.WorldShape, &i.PreviousShape}) {
            if (shape == &i.PreviousShape && !swept) continue;
            for (const TVector2D& p : *shape) {
                if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
                minX = std::min(minX, p.X);
                minY = std::min(minY, p.Y);
                maxX = std::max(maxX, p.X);
                maxY = std::max(maxY, p.Y);
            }
        }
        if (minX > maxX) minX = minY = maxX = maxY = std::numeric_limits<float>::quiet_NaN();
        walls.Query(minX, minY, maxX, maxY, NearLines);
        for (const int32_t k : NearLines) {
            const TLine* line = lines.Line(k);
            const TVector2D a = line->V1->Position;
            const TVector2D b = line->V2->Position;
            for (const TVector2D& p : i.WorldShape) {
                if (VertexPenetratesLine(a, b, p)) {
                    ResolveLineContact(i, p, line->Normal);
                    break;
                }
            }
            // A vertex in the band takes the impulse above; one that went
            // beyond it in this step is brought back, whichever it is.
            if (swept && !CentreBehindLine(i.State.Position, a, b)) ResolveCrossing(i, a, b, line->Normal);
        }
        if (!i.CollideBodies) continue;
        for (TBody* bodyJ : BodyList) {
            if (bodyJ == bodyI) continue;
            TBody& j = *bodyJ;
            const float distance = Vec2Length(Vec2Sub(j.NextState.Position, i.NextState.Position));
            if (!(distance < i.Radius + j.Radius)) continue;
            const float e = (i.Restitution + j.Restitution) / 2;
            TVector2D c;
            if (!EdgesIntersect(i, j, c)) continue;
            const TVector2D push =
                Vec2Scale(Vec2Normalize(Vec2Sub(j.NextState.Position, i.NextState.Position)), SeparationStep);
            Vec2SubFrom(i.NextState.Position, Vec2Scale(push, e));
            Vec2AddTo(j.NextState.Position, Vec2Scale(push, 1 - e));
            i.UpdateWorldShape(i.NextState);
            j.UpdateWorldShape(j.NextState);
            const TVector2D n =
                Vec2Normalize(Vec2Sub(Vec2Sub(i.NextState.Position, c), Vec2Sub(j.NextState.Position, c)));
            if (!i.Collided && !j.Collided) ResolveBodyContact(i, j, n, c);
            i.Collided = true;
            j.Collided = true;
        }
    }
}

namespace {

bool Finite(const TBodyState& s) {
    const float values[] = {s.Position.X, s.Position.Y, s.Velocity.X,      s.Velocity.Y, s.Force.X,
                            s.Force.Y,    s.Angle,      s.AngularVelocity, s.Torque};
    for (const float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

} // namespace

void TPhysics::Commit() {
    for (TBody* body : BodyList) {
        if (Finite(body->NextState)) {
            body->State = body->NextState;
            continue;
        }
        // Forces too large for the step: the body stays where it last was,
        // at rest, so that it can move again.
        Vec2Zero(body->State.Velocity);
        body->State.AngularVelocity = 0;
        body->NextState = body->State;
        body->UpdateWorldShape(body->State);
        if (!body->WentNonFinite)
            LogMessage("A body's motion became too large to compute (not finite); it stopped where it was. "
                       "Forces or handling numbers that large cannot be simulated.");
        body->WentNonFinite = true;
    }
}

bool VertexPenetratesLine(const TVector2D& a, const TVector2D& b, const TVector2D& p) {
    const float lengthSq = Vec2LengthSq(Vec2Sub(b, a));
    if (!(Vec2LengthSq(Vec2Sub(p, a)) <= lengthSq && Vec2LengthSq(Vec2Sub(p, b)) <= lengthSq)) return false;
    const float d = PointLineDistance(p, a, b);
    return 0 < d && d < WallDepth;
}

bool VertexCrossedWall(const TVector2D& a, const TVector2D& b, const TVector2D& p0, const TVector2D& p1,
                       float& depth) {
    const float length = Vec2Length(Vec2Sub(b, a));
    if (!(length > 0)) return false;
    const float d0 = PointLineDistance(p0, a, b);
    const float d1 = PointLineDistance(p1, a, b);
    if (!(d0 < WallDepth && d1 >= WallDepth)) return false;
    // Where the path enters the band: on the line, or where it started when
    // it started inside the band.
    const float entry = std::max(d0, 0.0f);
    const float t = (entry - d0) / (d1 - d0);
    const TVector2D at = Vec2Add(p0, Vec2Scale(Vec2Sub(p1, p0), t));
    const float along = Vec2Dot(Vec2Sub(at, a), Vec2Scale(Vec2Sub(b, a), 1.0f / length));
    // A hair of slack at the ends, so that a path through the joint of two
    // lines is caught by one of them.
    const float slack = 1e-3f * length + 1e-4f;
    if (!(along >= -slack && along <= length + slack)) return false;
    depth = d1;
    return true;
}

void ResolveLineContact(TBody& body, const TVector2D& p, const TVector2D& n) {
    TBodyState& s = body.NextState;
    const TVector2D r = Vec2Sub(p, s.Position);
    const TVector2D vp = Vec2Add(s.Velocity, Vec2Scale(Vec2Perp(r), s.AngularVelocity));
    const float vn = Vec2Dot(vp, n);
    if (vn > 0) return;
    body.WallHitSpeed = std::max(body.WallHitSpeed, -vn);
    const float k = Vec2Dot(Vec2Perp(r), n);
    const float denominator = Vec2Dot(n, n) * body.InvMass + k * k * body.InvInertia;
    const float j = denominator == 0 ? 0.0f : -(1 + body.Restitution / 2) * vn / denominator;
    Vec2AddTo(s.Velocity, Vec2Scale(n, body.InvMass * j));
    s.AngularVelocity += k * j * body.InvInertia;
}

void ResolveBodyContact(TBody& a, TBody& b, const TVector2D& n, const TVector2D& c) {
    TBodyState& sa = a.NextState;
    TBodyState& sb = b.NextState;
    const TVector2D ra = Vec2Sub(c, sa.Position);
    const TVector2D rb = Vec2Sub(c, sb.Position);
    const TVector2D va = Vec2Add(sa.Velocity, Vec2Scale(Vec2Perp(ra), sa.AngularVelocity));
    const TVector2D vb = Vec2Add(sb.Velocity, Vec2Scale(Vec2Perp(rb), sb.AngularVelocity));
    const float vrel = Vec2Dot(Vec2Sub(va, vb), n);
    if (vrel >= 0) return;
    const float e = (a.Restitution + b.Restitution) / 2;
    const float ka = Vec2Dot(Vec2Perp(ra), n);
    const float kb = Vec2Dot(Vec2Perp(rb), n);
    const float denominator =
        Vec2Dot(n, n) * (a.InvMass + b.InvMass) + ka * ka * a.InvInertia + kb * kb * b.InvInertia;
    const float j = denominator == 0 ? 0.0f : -(1 + e) * vrel / denominator;
    Vec2AddTo(sa.Velocity, Vec2Scale(n, a.InvMass * j));
    sa.AngularVelocity += j * ka * a.InvInertia;
    Vec2SubFrom(sb.Velocity, Vec2Scale(n, j * b.InvMass));
    sb.AngularVelocity -= j * kb * b.InvInertia;
}

bool EdgesIntersect(const TBody& a, const TBody& b, TVector2D& crossing) {
    const size_t na = a.WorldShape.size(), nb = b.WorldShape.size();
    for (size_t i = 0; i < na; ++i) {
        const TVector2D a0 = a.WorldShape[i], a1 = a.WorldShape[(i + 1) % na];
        for (size_t k = 0; k < nb; ++k) {
            const TVector2D b0 = b.WorldShape[k], b1 = b.WorldShape[(k + 1) % nb];
            const TVector2D normalB = Vec2Perp(Vec2Sub(b1, b0));
            const float denominatorH = Vec2Dot(Vec2Sub(a1, a0), normalB);
            const float h = denominatorH == 0 ? -1.0f : Vec2Dot(Vec2Sub(b0, a0), normalB) / denominatorH;
            const TVector2D normalA = Vec2Perp(Vec2Sub(a1, a0));
            const float denominatorM = Vec2Dot(Vec2Sub(b1, b0), normalA);
            const float m = denominatorM == 0 ? -1.0f : Vec2Dot(Vec2Sub(a0, b0), normalA) / denominatorM;
            if (0 <= m && m < 1 && 0 <= h && h < 1) {
                crossing = Vec2Add(a0, Vec2Scale(Vec2Sub(a1, a0), h));
                return true;
            }
        }
    }
    return false;
}

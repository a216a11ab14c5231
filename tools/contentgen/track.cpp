#include "tools/contentgen/track.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace contentgen {
namespace {

constexpr double Pi = std::numbers::pi;

struct TPose {
    double X, Y, Heading;
};

// The pose after driving t (0..1) of a piece from pose p.
TPose Advance(const TPose& p, const TTrackPiece& piece, double t) {
    if (piece.Radius <= 0) {
        const double d = piece.Length * t;
        return {p.X + std::cos(p.Heading) * d, p.Y + std::sin(p.Heading) * d, p.Heading};
    }
    const double sign = piece.Degrees > 0 ? 1 : -1, r = piece.Radius;
    const double cx = p.X - std::sin(p.Heading) * r * sign, cy = p.Y + std::cos(p.Heading) * r * sign;
    const double h = p.Heading + piece.Degrees * Pi / 180 * t;
    return {cx + std::sin(h) * r * sign, cy - std::cos(h) * r * sign, h};
}

double PieceLength(const TTrackPiece& piece) {
    return piece.Radius <= 0 ? piece.Length : piece.Radius * std::fabs(piece.Degrees) * Pi / 180;
}

TPose End(const TPose& start, const std::vector<TTrackPiece>& pieces) {
    TPose p = start;
    for (const TTrackPiece& piece : pieces) p = Advance(p, piece, 1);
    return p;
}

double SegmentDistance(double px, double py, const TCentreSample& a, const TCentreSample& b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((px - a.X) * dx + (py - a.Y) * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(px - a.X - t * dx, py - a.Y - t * dy);
}

} // namespace

TTrackDesign TTrackDesign::Test2() {
    TTrackDesign design;
    const auto straight = [](double length) { return TTrackPiece{length, 0, 0}; };
    const auto arc = [](double radius, double degrees) { return TTrackPiece{0, radius, degrees}; };
    // Pieces 0 (along +x) and 2 (along +y) are sized below so that the chain
    // closes.
    design.Pieces = {
        straight(0),  arc(32, 90),  straight(0),  arc(60, 25),  arc(60, -25), // start straight, right side
        arc(32, 90),  straight(80),                                           // top straight
        arc(28, 90),  straight(15), arc(12, 180),                             // into and round the hairpin
        straight(4),  arc(18, -90), straight(6),  arc(20, -90),               // out of the hairpin
        straight(4),  arc(30, -45), arc(30, 45),  straight(4),                // esses down the middle
        arc(18, -90), arc(22, 180),                                           // loop onto the start straight
    };
    const TPose open = End({0, 0, 0}, design.Pieces);
    design.Pieces[0].Length = -open.X;
    design.Pieces[2].Length = -open.Y;
    if (design.Pieces[0].Length <= 0 || design.Pieces[2].Length <= 0)
        throw std::logic_error("the circuit does not close with positive straights");
    // Centre the circuit across what the game's camera can show (its look-at
    // point stays within x 60..135, and it sees about 42 units to either
    // side), and put the start straight on y = StartY.
    double minX = 0, maxX = 0;
    TPose p{0, 0, 0};
    for (const TTrackPiece& piece : design.Pieces)
        for (int i = 1; i <= 16; ++i) {
            const TPose q = Advance(p, piece, i / 16.0);
            minX = std::min(minX, q.X);
            maxX = std::max(maxX, q.X);
            if (i == 16) p = q;
        }
    design.Origin = {std::round(97.5 - (minX + maxX) / 2), StartY};
    design.OriginHeading = 0;
    design.Sample();
    return design;
}

void TTrackDesign::Sample() {
    Samples.clear();
    TPose p{Origin.X, Origin.Y, OriginHeading};
    double distance = 0;
    for (size_t k = 0; k < Pieces.size(); ++k) {
        const TTrackPiece& piece = Pieces[k];
        const double length = PieceLength(piece);
        const int steps = std::max(1, static_cast<int>(std::ceil(length)));
        const double curvature = piece.Radius > 0 ? (piece.Degrees > 0 ? 1 : -1) / piece.Radius : 0;
        for (int i = 0; i < steps; ++i) {
            const TPose q = Advance(p, piece, static_cast<double>(i) / steps);
            Samples.push_back(
                {q.X, q.Y, q.Heading, distance + length * i / steps, curvature, static_cast<int>(k)});
        }
        p = Advance(p, piece, 1);
        distance += length;
    }
    Length = distance;
}

double TTrackDesign::DistanceToCentre(double x, double y, int* nearest) const {
    double best = 1e30;
    for (size_t i = 0; i < Samples.size(); ++i) {
        const double d = SegmentDistance(x, y, Samples[i], Samples[(i + 1) % Samples.size()]);
        if (d < best) {
            best = d;
            if (nearest) *nearest = static_cast<int>(i);
        }
    }
    return best;
}

TCentreSample TTrackDesign::At(double distance) const {
    distance = std::fmod(distance, Length);
    if (distance < 0) distance += Length;
    TPose p{Origin.X, Origin.Y, OriginHeading};
    double start = 0;
    for (size_t k = 0; k < Pieces.size(); ++k) {
        const double length = PieceLength(Pieces[k]);
        if (distance <= start + length || k + 1 == Pieces.size()) {
            const double t = length > 0 ? std::min(1.0, (distance - start) / length) : 0;
            const TPose q = Advance(p, Pieces[k], t);
            const double curvature =
                Pieces[k].Radius > 0 ? (Pieces[k].Degrees > 0 ? 1 : -1) / Pieces[k].Radius : 0;
            return {q.X, q.Y, q.Heading, distance, curvature, static_cast<int>(k)};
        }
        p = Advance(p, Pieces[k], 1);
        start += length;
    }
    return {};
}

std::vector<std::pair<TPoint2, TPoint2>> TTrackDesign::Gates(int count) const {
    int nearest = 0;
    DistanceToCentre(Start.X, Start.Y, &nearest);
    const double first = Samples[static_cast<size_t>(nearest)].Distance + StartLineAhead;
    std::vector<std::pair<TPoint2, TPoint2>> gates;
    for (int k = 0; k < count; ++k) {
        const TCentreSample c = At(first + Length * k / count);
        // From the right edge (in driving direction) to the left one.
        const double reach = HalfWidth + 1, sideX = -std::sin(c.Heading), sideY = std::cos(c.Heading);
        gates.push_back(
            {{c.X - sideX * reach, c.Y - sideY * reach}, {c.X + sideX * reach, c.Y + sideY * reach}});
    }
    return gates;
}

TWallLayout TTrackDesign::Walls(double spacing) const {
    // Edge points of both edges at the same centreline positions, as many per
    // piece as the longer edge needs.
    std::vector<TPoint2> right, left;
    TPose p{Origin.X, Origin.Y, OriginHeading};
    for (const TTrackPiece& piece : Pieces) {
        const double longest = piece.Radius > 0
                                   ? (piece.Radius + HalfWidth) * std::fabs(piece.Degrees) * Pi / 180
                                   : piece.Length;
        const int steps = std::max(1, static_cast<int>(std::ceil(longest / spacing)));
        for (int i = 0; i < steps; ++i) {
            const TPose q = Advance(p, piece, static_cast<double>(i) / steps);
            const double nx = -std::sin(q.Heading), ny = std::cos(q.Heading); // to the left
            left.push_back({q.X + nx * HalfWidth, q.Y + ny * HalfWidth});
            right.push_back({q.X - nx * HalfWidth, q.Y - ny * HalfWidth});
        }
        p = Advance(p, piece, 1);
    }
    TWallLayout walls;
    const int n = static_cast<int>(right.size());
    walls.Vertices = right;
    walls.Vertices.insert(walls.Vertices.end(), left.begin(), left.end());
    // Right edge in driving direction: +90 degrees from it is to the left, the
    // road. Left edge against it: the normal points right, to the road.
    for (int i = 0; i < n; ++i) walls.Lines.push_back({i, (i + 1) % n});
    for (int i = 0; i < n; ++i) walls.Lines.push_back({n + (i + 1) % n, n + i});
    return walls;
}

} // namespace contentgen

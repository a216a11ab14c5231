#include "editor/core/selectionmarks.h"

#include "editor/core/trackdocument.h"
#include "platform/gfx/d3dx.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr uint32_t MarkFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE;
static_assert(sizeof(TMarkVertex) == 20, "a mark vertex is XYZRHW and a colour");

} // namespace

void TMarkLines::Polygon(float x, float y, float r, int n, float start, uint32_t color) {
    // r is the distance from the centre to the sides; lines run through pixel centres.
    const float corner = r / std::cos(Pi / static_cast<float>(n));
    const auto at = [&](int i) {
        const float a = start + 2 * Pi * static_cast<float>(i) / static_cast<float>(n);
        TMarkVertex v;
        v.X = x + 0.5f + corner * std::cos(a);
        v.Y = y + 0.5f + corner * std::sin(a);
        v.Color = color;
        return v;
    };
    for (int i = 0; i < n; ++i) {
        Lines.push_back(at(i));
        Lines.push_back(at(i + 1));
    }
}

void TMarkLines::Outline(float x, float y, float r, int n, float start) {
    // Two pixels of yellow between one of black on either side.
    Polygon(x, y, r - 1, n, start, MarkEdgeColor);
    Polygon(x, y, r, n, start, MarkColor);
    Polygon(x, y, r + 1, n, start, MarkColor);
    Polygon(x, y, r + 2, n, start, MarkEdgeColor);
}

void TMarkLines::Square(float x, float y, float h) {
    Outline(x, y, h, 4, Pi / 4);
}

void TMarkLines::Diamond(float x, float y, float h) {
    Outline(x, y, h * std::cos(Pi / 4), 4, 0);
}

void TMarkLines::Circle(float x, float y, float r) {
    // About one side per 3 pixels of the circumference keeps it round.
    Outline(x, y, r, std::clamp(static_cast<int>(2 * Pi * r / 3), 24, 360), 0);
}

TMarkLines SelectionMarks(gfx::Device& device, const TTrackDocument& document) {
    TMarkLines marks;
    gfx::Viewport viewport;
    gfx::Matrix projection, view;
    if (gfx::Failed(device.GetViewport(viewport)) ||
        gfx::Failed(device.GetTransform(gfx::TransformType::Projection, projection)) ||
        gfx::Failed(device.GetTransform(gfx::TransformType::View, view)))
        return marks;
    const gfx::Matrix world = gfx::MatrixIdentity();
    // The pixel of a world point; false when it lies behind the camera.
    const auto project = [&](float x, float y, float z, gfx::Vector3& s) {
        s = gfx::Vec3Project({x, y, z}, viewport, projection, view, world);
        return std::isfinite(s.x) && std::isfinite(s.y) && s.z >= viewport.MinZ && s.z <= viewport.MaxZ;
    };
    gfx::Vector3 s;
    if (const TMeshObject* object = document.CurrentObjectPtr()) {
        const TVector3D p = object->Position;
        if (project(p.X, p.Y, p.Z, s)) marks.Square(s.x, s.y, ObjectMarkHalfSize);
    }
    if (const TLight* light = document.CurrentLightPtr()) {
        if (project(light->X, light->Y, light->Z, s)) {
            marks.Circle(s.x, s.y, LightMarkRadius);
            // The flare's reach; a flare smaller than the mark shows inside it.
            if (light->FlareSize > 0 && std::isfinite(light->FlareSize))
                marks.Circle(s.x, s.y, std::min(light->FlareSize / 2, 4096.0f));
        }
    }
    if (const TVertex* vertex = document.Control.Vertices->Vertex(document.SelectedVertex)) {
        if (project(vertex->Position.X, vertex->Position.Y, 0, s))
            marks.Diamond(s.x, s.y, VertexMarkHalfSize);
    }
    return marks;
}

void DrawSelectionMarks(gfx::Device& device, const TTrackDocument& document) {
    const TMarkLines marks = SelectionMarks(device, document);
    const std::vector<TMarkVertex>& lines = marks.Vertices();
    if (lines.empty()) return;

    struct TSavedState {
        gfx::RenderState State;
        uint32_t Value;
    };
    TSavedState saved[] = {{gfx::RenderState::ZEnable, 0},
                           {gfx::RenderState::Lighting, 0},
                           {gfx::RenderState::AlphaBlendEnable, 0},
                           {gfx::RenderState::AlphaTestEnable, 0},
                           {gfx::RenderState::FogEnable, 0}};
    for (TSavedState& s : saved) {
        device.GetRenderState(s.State, s.Value);
        device.SetRenderState(s.State, 0);
    }
    uint32_t fvf = 0, colorOp = 0, colorArg1 = 0, alphaOp = 0, alphaArg1 = 0;
    device.GetVertexShader(fvf);
    device.GetTextureStageState(0, gfx::TextureStageState::ColorOp, colorOp);
    device.GetTextureStageState(0, gfx::TextureStageState::ColorArg1, colorArg1);
    device.GetTextureStageState(0, gfx::TextureStageState::AlphaOp, alphaOp);
    device.GetTextureStageState(0, gfx::TextureStageState::AlphaArg1, alphaArg1);
    gfx::TexturePtr texture;
    device.GetTexture(0, texture);

    device.SetTexture(0, nullptr);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TOP_SELECTARG1);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorArg1, gfx::TA_DIFFUSE);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TA_DIFFUSE);
    device.SetVertexShader(MarkFvf);
    device.DrawPrimitiveUP(gfx::PrimitiveType::LineList, static_cast<uint32_t>(lines.size() / 2),
                           lines.data(), sizeof(TMarkVertex));

    device.SetVertexShader(fvf);
    device.SetTexture(0, texture);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorOp, colorOp);
    device.SetTextureStageState(0, gfx::TextureStageState::ColorArg1, colorArg1);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaOp, alphaOp);
    device.SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, alphaArg1);
    for (const TSavedState& s : saved) device.SetRenderState(s.State, s.Value);
}

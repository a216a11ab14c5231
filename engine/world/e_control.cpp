#include "engine/world/e_control.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_math.h"
#include "engine/core/fields.h"
#include "engine/core/textfile.h"
#include "platform/gfx/d3dx.h"

#include <cmath>

TControlLayer ControlLayer;

void TLine::UpdateNormal() {
    Normal = Vec2UnitNormal(Vec2Sub(V2->Position, V1->Position));
}

TVertex* TVertexList::AddVertex(float x, float y) {
    auto vertex = std::make_unique<TVertex>();
    vertex->Position = Vec2Make(x, y);
    return GetObject(AddObject(std::move(vertex)));
}

int TVertexList::FindVertex(float x, float y, float radius) const {
    for (int i = 0; i < Count(); ++i) {
        const TVector2D p = Vertex(i)->Position;
        const float dx = p.X - x, dy = p.Y - y;
        if (std::sqrt(dx * dx + dy * dy) < radius) return i;
    }
    return -1;
}

TLine* TLineList::AddLine(TVertex* v1, TVertex* v2) {
    auto line = std::make_unique<TLine>();
    line->V1 = v1;
    line->V2 = v2;
    return GetObject(AddObject(std::move(line)));
}

void TLineList::UpdateNormals() {
    for (int i = 0; i < Count(); ++i) Line(i)->UpdateNormal();
}

int TLineList::FindLine(float x, float y, float radius) const {
    for (int i = 0; i < Count(); ++i) {
        const TLine* line = Line(i);
        if (SegmentTouchesSquare(Vec2TruncX(line->V1->Position), Vec2TruncY(line->V1->Position),
                                 Vec2TruncX(line->V2->Position), Vec2TruncY(line->V2->Position), x, y,
                                 TruncToInt32(radius)))
            return i;
    }
    return -1;
}

TControlLayer::TControlLayer()
    : Vertices(std::make_unique<TVertexList>()), Lines(std::make_unique<TLineList>()) {}

TControlLayer::~TControlLayer() {
    Lines.reset();
    Vertices.reset();
}

void TControlLayer::Clear() {
    Lines->Clear();
    Vertices->Clear();
}

void TControlLayer::LoadFromFiles(const std::string& verticesFile, const std::string& linesFile,
                                  TLoadWarnings* warnings) {
    Clear();
    std::string text;
    if (!ReadTextFile(verticesFile, text)) {
        if (warnings) warnings->Add(verticesFile + ": cannot be read; the control layer is empty");
        return;
    }
    TLineReader vertexLines(text);
    for (std::string_view line; vertexLines.Next(line);) {
        std::string_view field;
        TakeField(line, ',', field);
        const float x = ReadReal(field, 0);
        TakeField(line, ',', field);
        const float y = ReadReal(field, 0);
        Vertices->AddVertex(x, y);
    }

    if (!ReadTextFile(linesFile, text)) {
        if (warnings) warnings->Add(linesFile + ": cannot be read; the control layer is empty");
        Clear();
        return;
    }
    TLineReader lineLines(text);
    for (std::string_view line; lineLines.Next(line);) {
        std::string_view field;
        TakeField(line, ',', field);
        const int32_t a = ReadInteger(field, -1);
        TakeField(line, ',', field);
        const int32_t b = ReadInteger(field, -1);
        TVertex* v1 = Vertices->Vertex(a);
        TVertex* v2 = Vertices->Vertex(b);
        if (v1 && v2) {
            Lines->AddLine(v1, v2);
        } else if (warnings) {
            warnings->Add(linesFile, lineLines.LineNumber(),
                          "line " + std::to_string(a) + "," + std::to_string(b) +
                              " names a missing vertex; skipped");
        }
    }
    Lines->UpdateNormals();
}

void TControlLayer::Render(gfx::Device& device) const {
    device.SetTexture(0, nullptr);
    device.SetRenderState(gfx::RenderState::PointSpriteEnable, 1);
    device.SetRenderState(gfx::RenderState::PointScaleEnable, 0);
    device.SetRenderState(gfx::RenderState::PointSize, FloatToDWord(PointSize));
    device.SetTransform(gfx::TransformType::World, gfx::MatrixIdentity());

    const auto vertexAt = [](const TVector2D& p) {
        TEngineVertex v;
        v.X = p.X;
        v.Y = p.Y;
        v.Z = 0;
        v.Color = 0xFFFFFFFF;
        return v;
    };
    for (int i = 0; i < Lines->Count(); ++i) {
        const TLine* line = Lines->Line(i);
        const TEngineVertex segment[2] = {vertexAt(line->V1->Position), vertexAt(line->V2->Position)};
        device.DrawPrimitiveUP(gfx::PrimitiveType::LineStrip, 1, segment, EngineVertexSize);
        const TVector2D middle = Vec2Scale(Vec2Add(line->V1->Position, line->V2->Position), 0.5f);
        const TEngineVertex tick[2] = {vertexAt(middle),
                                       vertexAt(Vec2Add(middle, Vec2Scale(line->Normal, NormalLength)))};
        device.DrawPrimitiveUP(gfx::PrimitiveType::LineStrip, 1, tick, EngineVertexSize);
    }
    for (int i = 0; i < Vertices->Count(); ++i) {
        const TEngineVertex point = vertexAt(Vertices->Vertex(i)->Position);
        device.DrawPrimitiveUP(gfx::PrimitiveType::PointList, 1, &point, EngineVertexSize);
    }
}

std::string FormatVertices(const TControlLayer& layer) {
    std::string text;
    for (int i = 0; i < layer.Vertices->Count(); ++i) {
        const TVector2D p = layer.Vertices->Vertex(i)->Position;
        text += FormatReal2(p.X) + "," + FormatReal2(p.Y) + "\r\n";
    }
    return text;
}

std::string FormatLines(const TControlLayer& layer) {
    std::string text;
    for (int i = 0; i < layer.Lines->Count(); ++i) {
        const TLine* line = layer.Lines->Line(i);
        text += std::to_string(layer.Vertices->IndexOfObject(line->V1)) + "," +
                std::to_string(layer.Vertices->IndexOfObject(line->V2)) + "\r\n";
    }
    return text;
}

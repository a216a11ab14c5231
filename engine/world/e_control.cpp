/*
 * Holds the control layer: vertices, the lines joining them (which act as walls), and a grid that
 * finds the walls near a box. Loading reads a vertex file and a line file through ReadTrackFile,
 * keeping one vertex per record so that line records can name vertices by index, then computes the
 * normals and builds the grid. Walls builds the grid lazily and keeps it until the layer is
 * cleared or its line count changes. FormatVertices and FormatLines write the same comma layout
 * back, turning vertex pointers into indices.
 */
#include "engine/world/e_control.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_math.h"
#include "engine/core/fields.h"
#include "engine/core/textfile.h"
#include "engine/world/e_physics.h"
#include "platform/gfx/d3dx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>

// The one global layer, emptied by FreeEngineContent in the content order.
TControlLayer ControlLayer;

void TLine::UpdateNormal() {
    // The unit normal of the direction from V1 to V2; both vertices must be set.
    Normal = Vec2UnitNormal(Vec2Sub(V2->Position, V1->Position));
}

TVertex* TVertexList::AddVertex(float x, float y) {
    auto vertex = std::make_unique<TVertex>();
    vertex->Position = Vec2Make(x, y);
    // The list takes ownership, and the caller gets a raw pointer to the same vertex.
    return GetObject(AddObject(std::move(vertex)));
}

// A linear search that returns the first vertex strictly inside radius, or -1; an earlier vertex
// wins even if a later one is closer.
int TVertexList::FindVertex(float x, float y, float radius) const {
    for (int i = 0; i < Count(); ++i) {
        const TVector2D p = Vertex(i)->Position;
        const float dx = p.X - x, dy = p.Y - y;
        if (std::sqrt(dx * dx + dy * dy) < radius) return i;
    }
    return -1;
}

// Maps each vertex pointer to its index once, so that numbering many lines costs one hash lookup
// each instead of a scan.
TVertexNumbers::TVertexNumbers(const TVertexList& vertices) {
    Numbers.reserve(static_cast<size_t>(vertices.Count()));
    for (int i = 0; i < vertices.Count(); ++i) Numbers.emplace(vertices.Vertex(i), i);
}

int TVertexNumbers::Of(const TVertex* vertex) const {
    const auto found = Numbers.find(vertex);
    // Returns -1 for a vertex that is not in the list.
    return found == Numbers.end() ? -1 : found->second;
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
        // Ends are truncated to integers, and radius to an int, before the test, so a radius below
        // 1 becomes 0.
        if (SegmentTouchesSquare(Vec2TruncX(line->V1->Position), Vec2TruncY(line->V1->Position),
                                 Vec2TruncX(line->V2->Position), Vec2TruncY(line->V2->Position), x, y,
                                 TruncToInt32(radius)))
            return i;
    }
    return -1;
}

namespace {

// At most this many cells in a grid, and this many cells listing one line;
// a longer line is listed apart.
constexpr int64_t MaxGridCells = int64_t{1} << 20;
constexpr int64_t MaxCellsPerLine = 4096;

// The ends of a line, bit for bit: two lines with equal keys are one wall.
struct TLineEnds {
    // These are the raw bits of the four floats: -0.0 and 0.0 count as different ends, and a NaN
    // equals itself here.
    uint32_t Bits[4];
    bool operator==(const TLineEnds& other) const { return std::memcmp(Bits, other.Bits, sizeof Bits) == 0; }
};
struct TLineEndsHash {
    size_t operator()(const TLineEnds& ends) const {
        // Mixes each of the four words into the hash in turn, by xor and then multiply.
        uint64_t hash = 14695981039346656037ull;
        for (const uint32_t bits : ends.Bits) hash = (hash ^ bits) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
};

TLineEnds EndsOf(const TLine& line) {
    TLineEnds ends;
    const float values[4] = {line.V1->Position.X, line.V1->Position.Y, line.V2->Position.X,
                             line.V2->Position.Y};
    std::memcpy(ends.Bits, values, sizeof values);
    return ends;
}

struct TBox {
    float MinX, MinY, MaxX, MaxY;
};

// The box in which a vertex can touch the line: between its ends (within its
// length of both) and less than WallDepth from it, grown by a margin well
// above the rounding of those float tests.
bool WallBox(const TLine& line, TBox& box) {
    const TVector2D a = line.V1->Position, b = line.V2->Position;
    // A line with a non-finite end gets no box, and Build then lists it in Everywhere.
    if (!std::isfinite(a.X) || !std::isfinite(a.Y) || !std::isfinite(b.X) || !std::isfinite(b.Y))
        return false;
    const float scale = std::max({std::fabs(a.X), std::fabs(a.Y), std::fabs(b.X), std::fabs(b.Y), 1.0f});
    // The margin grows with the largest coordinate, so rounding far from the origin stays covered:
    // with ends (0,0) and (10,0), scale is 10 and grow is WallDepth*1.01 + 0.001 on each side.
    const float grow = WallDepth * 1.01f + scale * 1e-4f;
    box = {std::min(a.X, b.X) - grow, std::min(a.Y, b.Y) - grow, std::max(a.X, b.X) + grow,
           std::max(a.Y, b.Y) + grow};
    // Huge but finite ends can still overflow to infinity once grown; such a box is refused too.
    return std::isfinite(box.MinX) && std::isfinite(box.MinY) && std::isfinite(box.MaxX) &&
           std::isfinite(box.MaxY);
}

} // namespace

void TWallGrid::Clear() {
    Lines = 0;
    Repeated = 0;
    Crowded = 0;
    Columns = Rows = 0;
    CellStart.clear();
    CellLines.clear();
    Everywhere.clear();
}

// Builds a compressed list per cell: cell k's lines run from CellLines[CellStart[k]] up to
// CellLines[CellStart[k+1]]. Lines without a box, or too big for the grid, are kept in Everywhere
// instead.
void TWallGrid::Build(const TLineList& lines) {
    Clear();
    Lines = lines.Count();
    std::vector<TBox> boxes(static_cast<size_t>(Lines));
    // Lines that repeat the ends of an earlier one are the same wall: only
    // the first is listed, so a file of one line a million times costs what
    // one line costs.
    std::vector<bool> wall(static_cast<size_t>(Lines), true);
    {
        std::unordered_set<TLineEnds, TLineEndsHash> seen;
        seen.reserve(static_cast<size_t>(Lines));
        for (int i = 0; i < Lines; ++i)
            if (!seen.insert(EndsOf(*lines.Line(i))).second) {
                wall[static_cast<size_t>(i)] = false;
                ++Repeated;
            }
    }
    std::vector<bool> inGrid(static_cast<size_t>(Lines), false);
    TBox bounds{0, 0, 0, 0};
    double extent = 0;
    int gridded = 0;
    for (int i = 0; i < Lines; ++i) {
        TBox& box = boxes[static_cast<size_t>(i)];
        // Repeats and lines without a finite box stay out of the bounds and out of the size
        // estimate.
        if (!wall[static_cast<size_t>(i)] || !WallBox(*lines.Line(i), box)) continue;
        // The first box seeds the bounds, since starting from the zero box would stretch them to
        // the origin.
        if (gridded == 0) bounds = box;
        bounds = {std::min(bounds.MinX, box.MinX), std::min(bounds.MinY, box.MinY),
                  std::max(bounds.MaxX, box.MaxX), std::max(bounds.MaxY, box.MaxY)};
        // extent sums the longer side of each box, giving the mean box size used below.
        extent += std::max(double{box.MaxX} - box.MinX, double{box.MaxY} - box.MinY);
        inGrid[static_cast<size_t>(i)] = true;
        ++gridded;
    }
    if (gridded > 0) {
        // Cells about as wide as a typical line's box, so a line covers a few
        // cells and a cell lists a few lines; coarser when that would make too
        // many cells.
        const double width = double{bounds.MaxX} - bounds.MinX, height = double{bounds.MaxY} - bounds.MinY;
        // Bounds of 100 by 50 with a mean box of 10 give a cell of 10, so 11 columns and 6 rows,
        // 66 cells. The 1e-3 floor keeps cell above zero.
        double cell = std::max(extent / gridded, 1e-3);
        // Cells are never smaller than those that would split the bounds into MaxGridCells
        // squares. The loop then grows them by 1.5 until the floor-plus-one counts fit, which are
        // the same counts Columns and Rows get below.
        cell = std::max(cell, std::sqrt(width * height / static_cast<double>(MaxGridCells)));
        while ((std::floor(width / cell) + 1) * (std::floor(height / cell) + 1) >
               static_cast<double>(MaxGridCells))
            cell *= 1.5;
        CellSize = static_cast<float>(cell);
        OriginX = bounds.MinX;
        OriginY = bounds.MinY;
        // Truncation here equals the floor used above, because width and height are never
        // negative.
        Columns = static_cast<int32_t>(width / cell) + 1;
        Rows = static_cast<int32_t>(height / cell) + 1;
    }
    // Maps a box to the cells it spans, clamped to the grid, so margins past the bounds land in
    // the edge cells.
    const auto cellRange = [&](const TBox& box, int32_t& c0, int32_t& r0, int32_t& c1, int32_t& r1) {
        const auto column = [&](float x) {
            return static_cast<int32_t>(
                std::clamp((double{x} - OriginX) / CellSize, 0.0, double(Columns - 1)));
        };
        const auto row = [&](float y) {
            return static_cast<int32_t>(std::clamp((double{y} - OriginY) / CellSize, 0.0, double(Rows - 1)));
        };
        c0 = column(box.MinX);
        c1 = column(box.MaxX);
        r0 = row(box.MinY);
        r1 = row(box.MaxY);
    };
    // Two passes over the lines in index order: count per cell, then fill, so
    // every cell's list comes out ascending. A cell (and the list of lines
    // found everywhere) takes at most MaxWallsPerCell lines, the first ones,
    // so a query costs a bounded time however the lines crowd.
    CellStart.assign(static_cast<size_t>(Columns) * static_cast<size_t>(Rows) + 1, 0);
    std::vector<bool> crowded(static_cast<size_t>(Lines), false);
    for (int i = 0; i < Lines; ++i) {
        if (!wall[static_cast<size_t>(i)]) continue;
        // c1 and r1 start below c0 and r0, so a line that is not in the grid spans no cells.
        int32_t c0 = 0, r0 = 0, c1 = -1, r1 = -1;
        if (inGrid[static_cast<size_t>(i)]) cellRange(boxes[static_cast<size_t>(i)], c0, r0, c1, r1);
        // A line without a box, or one spanning more than MaxCellsPerLine cells, goes to
        // Everywhere, which every query returns. Once Everywhere holds MaxWallsPerCell lines, such
        // a line is marked crowded instead.
        if (!inGrid[static_cast<size_t>(i)] || int64_t{c1 - c0 + 1} * (r1 - r0 + 1) > MaxCellsPerLine) {
            inGrid[static_cast<size_t>(i)] = false;
            if (Everywhere.size() < MaxWallsPerCell)
                Everywhere.push_back(i);
            else
                crowded[static_cast<size_t>(i)] = true;
            continue;
        }
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) {
                uint32_t& count = CellStart[static_cast<size_t>(r) * Columns + c + 1];
                // A full cell does not count the line and marks it crowded, though the line may
                // still be listed in its other cells.
                if (count < MaxWallsPerCell)
                    ++count;
                else
                    crowded[static_cast<size_t>(i)] = true;
            }
    }
    for (size_t k = 1; k < CellStart.size(); ++k) CellStart[k] += CellStart[k - 1];
    // After the prefix sum, the last entry is the total number of listed entries.
    CellLines.resize(CellStart.back());
    // fill holds each cell's next write position, starting at that cell's start.
    std::vector<uint32_t> fill(CellStart.begin(), CellStart.end() - 1);
    for (int i = 0; i < Lines; ++i) {
        // Each crowded line is counted once, however many cells left it out.
        Crowded += crowded[static_cast<size_t>(i)] ? 1 : 0;
        if (!inGrid[static_cast<size_t>(i)]) continue;
        int32_t c0, r0, c1, r1;
        cellRange(boxes[static_cast<size_t>(i)], c0, r0, c1, r1);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) {
                const size_t cell = static_cast<size_t>(r) * Columns + c;
                // Lines go in index order, as in the counting pass, so the lines that were counted
                // are the ones written, and the guard stops each cell at its capped count.
                if (fill[cell] < CellStart[cell + 1]) CellLines[fill[cell]++] = i;
            }
    }
}

void TWallGrid::Query(float minX, float minY, float maxX, float maxY, std::vector<int32_t>& lines) const {
    // Lines in Everywhere come back from every query, whatever the box.
    lines.assign(Everywhere.begin(), Everywhere.end());
    // x == x is false only for NaN, so a box with a NaN edge gets only the Everywhere lines.
    if (Columns > 0 && minX == minX && minY == minY && maxX == maxX && maxY == maxY) {
        const double right = (double{OriginX} + double{CellSize} * Columns),
                     bottom = (double{OriginY} + double{CellSize} * Rows);
        // A box wholly outside the grid's extent touches no cell; otherwise its corners clamp to
        // the edge cells.
        if (maxX >= OriginX && maxY >= OriginY && minX <= right && minY <= bottom) {
            const auto clampCell = [](double v, int32_t count) {
                return static_cast<int32_t>(std::clamp(v, 0.0, double(count - 1)));
            };
            const int32_t c0 = clampCell((double{minX} - OriginX) / CellSize, Columns);
            const int32_t c1 = clampCell((double{maxX} - OriginX) / CellSize, Columns);
            const int32_t r0 = clampCell((double{minY} - OriginY) / CellSize, Rows);
            const int32_t r1 = clampCell((double{maxY} - OriginY) / CellSize, Rows);
            for (int32_t r = r0; r <= r1; ++r)
                for (int32_t c = c0; c <= c1; ++c) {
                    const size_t cell = static_cast<size_t>(r) * Columns + c;
                    lines.insert(lines.end(), CellLines.begin() + CellStart[cell],
                                 CellLines.begin() + CellStart[cell + 1]);
                }
        }
    }
    // A line listed in several cells appears once per cell, so sorting and then removing adjacent
    // duplicates leaves each index once, in ascending order.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
}

TControlLayer::TControlLayer()
    : Vertices(std::make_unique<TVertexList>()), Lines(std::make_unique<TLineList>()) {}

TControlLayer::~TControlLayer() {
    // Lines go before vertices because they hold raw pointers into the vertex list.
    Lines.reset();
    Vertices.reset();
}

void TControlLayer::Clear() {
    Lines->Clear();
    Vertices->Clear();
    WallGrid.Clear();
    // The grid is marked invalid so that the next Walls call rebuilds it.
    WallsValid = false;
}

// Rebuilds the cached grid when it is marked invalid or when the line count differs from the count
// it was built for, so even a const call may rebuild it.
const TWallGrid& TControlLayer::Walls() const {
    if (!WallsValid || WallGrid.LineCount() != Lines->Count()) {
        WallGrid.Build(*Lines);
        WallsValid = true;
    }
    return WallGrid;
}

void TControlLayer::LoadFromFiles(const std::string& verticesFile, const std::string& linesFile,
                                  TLoadWarnings* warnings) {
    Clear();
    // reading tracks which file is being read, so that an out-of-memory summary names the right
    // one.
    const std::string* reading = &verticesFile;
    try {
        Read(verticesFile, linesFile, reading, warnings);
    } catch (const std::bad_alloc&) {
        // A half-read layer is cleared so that nothing partial is left.
        Clear();
        if (warnings)
            warnings->AddSummary(*reading +
                                 ": there is not enough memory to read it; the control layer is empty");
    }
}

void TControlLayer::Read(const std::string& verticesFile, const std::string& linesFile,
                         const std::string*& reading, TLoadWarnings* warnings) {
    // Past the warnings' limit only the count goes on: no text is built.
    const auto quiet = [&] {
        if (!warnings) return true;
        if (!warnings->Full()) return false;
        warnings->Add(std::string());
        return true;
    };
    std::string text, reason;
    if (!ReadTrackFile(verticesFile, text, reason, warnings)) {
        if (warnings)
            warnings->Add(verticesFile + ": cannot be read (" + reason + "); the control layer is empty");
        return;
    }
    TFieldProblems fields;
    int usable = 0;
    TLineReader vertexLines(text);
    for (std::string_view line; vertexLines.Next(line);) {
        // Records past MaxControlVertices are skipped with one summary rather than a warning for
        // each.
        if (Vertices->Count() >= MaxControlVertices) {
            if (warnings)
                warnings->AddSummary(verticesFile, vertexLines.LineNumber(),
                                     "a control layer has at most " + std::to_string(MaxControlVertices) +
                                         " vertices; this record and those after it are skipped");
            break;
        }
        std::string_view field;
        TakeField(line, ',', field);
        const float x = fields.Real(field, "x", 0);
        TakeField(line, ',', field);
        const float y = fields.Real(field, "y", 0);
        // A record with bad fields still adds a vertex, so each vertex's index stays equal to its
        // record's position, which is what line records refer to.
        if (fields.Any()) {
            if (!quiet())
                warnings->Add(verticesFile, vertexLines.LineNumber(),
                              "vertex " + std::to_string(Vertices->Count()) + ": " + fields.Text());
            fields.Clear();
        } else {
            ++usable;
        }
        Vertices->AddVertex(x, y);
    }
    // The summary is given only for a non-empty file in which no record was free of problems.
    if (usable == 0 && !text.empty() && warnings)
        warnings->AddSummary(verticesFile + ": no record reads as a vertex");

    // Without a lines file the layer holds only vertices, and the normals and the grid are left
    // untouched.
    if (linesFile.empty()) return;
    reading = &linesFile;
    if (!ReadTrackFile(linesFile, text, reason, warnings)) {
        if (warnings)
            warnings->Add(linesFile + ": cannot be read (" + reason + "); the control layer is empty");
        // An unreadable lines file empties the vertices as well.
        Clear();
        return;
    }
    usable = 0;
    TLineReader lineLines(text);
    for (std::string_view line; lineLines.Next(line);) {
        if (Lines->Count() >= MaxControlLines) {
            if (warnings)
                warnings->AddSummary(linesFile, lineLines.LineNumber(),
                                     "a control layer has at most " + std::to_string(MaxControlLines) +
                                         " lines; this record and those after it are skipped");
            break;
        }
        std::string_view field;
        TakeField(line, ',', field);
        const int32_t a = fields.Integer(field, "first vertex", -1);
        TakeField(line, ',', field);
        const int32_t b = fields.Integer(field, "second vertex", -1);
        // Bad fields leave a or b at -1; a line is added only when both give a vertex.
        TVertex* v1 = Vertices->Vertex(a);
        TVertex* v2 = Vertices->Vertex(b);
        if (v1 && v2) {
            Lines->AddLine(v1, v2);
            ++usable;
        } else if (!quiet()) {
            warnings->Add(linesFile, lineLines.LineNumber(),
                          "line " + std::to_string(a) + "," + std::to_string(b) +
                              (fields.Any() ? ": " + fields.Problems() + "; skipped"
                                            : " names a missing vertex; skipped"));
        }
        // Problems are cleared after every record, used or not, so they do not carry over to the
        // next one.
        fields.Clear();
    }
    if (usable == 0 && !text.empty() && warnings)
        warnings->AddSummary(linesFile + ": no record names two vertices; there are no walls");
    // Normals follow the final vertex positions; Walls then builds the grid, whose repeat and
    // crowding counts feed the summaries below.
    Lines->UpdateNormals();
    const TWallGrid& walls = Walls();
    if (!warnings) return;
    if (walls.RepeatedLines() > 0)
        warnings->AddSummary(linesFile + ": " + std::to_string(walls.RepeatedLines()) + " line" +
                             (walls.RepeatedLines() == 1 ? " repeats" : "s repeat") +
                             " the ends of an earlier line; each wall stops the car once");
    if (walls.CrowdedLines() > 0)
        warnings->AddSummary(linesFile + ": " + std::to_string(walls.CrowdedLines()) + " line" +
                             (walls.CrowdedLines() == 1 ? " crosses" : "s cross") +
                             " places where more than " + std::to_string(TWallGrid::MaxWallsPerCell) +
                             " lines crowd together, and there they are no walls");
}

void TControlLayer::Render(gfx::Device& device) const {
    // No texture is bound, and point sprites of size PointSize draw the vertices; the identity
    // world transform puts layer coordinates straight into the world at Z 0.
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
        // A tick of length NormalLength from each line's midpoint along its normal shows which
        // side the normal faces.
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
        // One "x,y" record per vertex, with CR LF endings, in index order, the layout the vertex
        // reader takes.
        text += FormatReal2(p.X) + "," + FormatReal2(p.Y) + "\r\n";
    }
    return text;
}

std::string FormatLines(const TControlLayer& layer) {
    // Vertex pointers turn back into indices through one map; a vertex that is not in the list is
    // written as -1.
    const TVertexNumbers numbers(*layer.Vertices);
    std::string text;
    for (int i = 0; i < layer.Lines->Count(); ++i) {
        const TLine* line = layer.Lines->Line(i);
        text += std::to_string(numbers.Of(line->V1)) + "," + std::to_string(numbers.Of(line->V2)) + "\r\n";
    }
    return text;
}

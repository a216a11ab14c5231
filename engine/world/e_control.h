// e_control: the track's control layer, points of the ground plane (control
// vertices) joined by straight segments (control lines).
//
// In the game every line is a wall (see e_physics); the editor draws the layer
// and edits it with the mouse. Coordinates are world x and y; the layer has no
// height. Lines refer to vertices of the same layer and never outlive them: the
// layer frees its lines before its vertices. Read from vertices.txt ("%f,%f"
// per vertex) and lines.txt ("%d,%d", the numbers of two vertices) of a track
// folder; missing fields take their defaults (0 for coordinates, -1 for vertex
// numbers) and line records that do not name two vertices are skipped.
//
// For the walls the layer keeps a TWallGrid: a uniform grid over the ground
// plane listing, per cell, the lines a body vertex in that cell could touch, so
// the physics visits only the lines near each body instead of all of them.
#pragma once

#include "engine/core/e_sys.h"
#include "engine/core/kvvector2d.h"
#include "platform/gfx/device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TLoadWarnings;

class TVertex {
public:
    TVector2D Position;
};

class TLine {
public:
    TVertex* V1 = nullptr; // not owned
    TVertex* V2 = nullptr; // not owned; may be V1
    // (V2 - V1) turned by +90 degrees and normalised; (0, 0) for a zero-length line.
    TVector2D Normal;

    void UpdateNormal();
};

class TVertexList : public TObjectList<TVertex> {
public:
    TVertex* AddVertex(float x, float y);
    TVertex* Vertex(int index) const { return GetObject(index); }
    // The first vertex strictly closer than radius to (x, y), or -1.
    int FindVertex(float x, float y, float radius) const;
};

// The list position of every vertex of a list, looked up in constant time:
// for writers and the inspector, which name each line's ends by number.
class TVertexNumbers {
public:
    explicit TVertexNumbers(const TVertexList& vertices);
    // -1 for a vertex not in the list.
    int Of(const TVertex* vertex) const;

private:
    std::unordered_map<const TVertex*, int> Numbers;
};

class TLineList : public TObjectList<TLine> {
public:
    // The line's normal is not computed yet.
    TLine* AddLine(TVertex* v1, TVertex* v2);
    TLine* Line(int index) const { return GetObject(index); }
    void UpdateNormals();
    // The first line whose rasterised segment (ends truncated to integers)
    // passes through the square of half size radius (truncated) around (x, y).
    int FindLine(float x, float y, float radius) const;
    TLine* LastLine() const { return LastObject(); }
};

// The lines of a layer sorted into a uniform grid of square cells. Each line is
// listed in every cell that its box, grown by the wall band (WallDepth, see
// e_physics) and a margin for rounding, overlaps: a point closer to a line than
// the band and between its ends lies in one of those cells. Lines with
// coordinates that are not finite, or too long to list cell by cell, are
// listed apart and found by every query. A line whose ends (in order) repeat
// an earlier line's is the same wall and is not listed. Each cell, and the
// list apart, holds at most MaxWallsPerCell lines (the first in list order),
// so a query costs a bounded time: lines that find a cell full are not walls
// there (Crowded counts them; real tracks have a few lines a cell). Built in
// time linear in the lines and the cells they cover, at most 4096 a line.
class TWallGrid {
public:
    // Rebuilds the grid from lines (their current vertex positions).
    void Build(const TLineList& lines);
    void Clear();
    // The indices, ascending and each once, of the lines that may touch a point
    // inside the box (minX, minY) to (maxX, maxY). A box with a coordinate that
    // is not a number gives only the lines listed apart.
    void Query(float minX, float minY, float maxX, float maxY, std::vector<int32_t>& lines) const;
    // The number of lines the grid was built from.
    int LineCount() const { return Lines; }
    // Lines left out because they repeat an earlier line's ends, and lines
    // left out of at least one cell that was full.
    int RepeatedLines() const { return Repeated; }
    int CrowdedLines() const { return Crowded; }

    static constexpr uint32_t MaxWallsPerCell = 256;

private:
    int Lines = 0;
    int Repeated = 0;
    int Crowded = 0;
    float OriginX = 0, OriginY = 0;
    float CellSize = 1;
    int32_t Columns = 0, Rows = 0;
    std::vector<uint32_t> CellStart; // Columns * Rows + 1 offsets into CellLines
    std::vector<int32_t> CellLines;  // per cell, ascending line indices
    std::vector<int32_t> Everywhere; // lines every query returns
};

// The most vertices and lines a control layer reads: 38 times test2 tiled 64
// times (27,264 of each), about 50 MB of each.
constexpr int MaxControlVertices = 1 << 20;
constexpr int MaxControlLines = 1 << 20;

struct TControlAttributes {
    std::string Text;
};

class TControlLayer {
public:
    TControlLayer();
    ~TControlLayer();
    TControlLayer(const TControlLayer&) = delete;
    TControlLayer& operator=(const TControlLayer&) = delete;

    // Replaces the contents; on any failure (a missing or unreadable file, or
    // memory running short) the layer ends empty. An empty linesFile loads the
    // vertices without lines. At most MaxControlVertices vertices and
    // MaxControlLines lines are read, the records past them skipped. Warnings,
    // when given, hear of every record skipped or taken with a default
    // (file and line), of lines that repeat or crowd (see TWallGrid) and of a
    // file with no usable record.
    void LoadFromFiles(const std::string& verticesFile, const std::string& linesFile,
                       TLoadWarnings* warnings = nullptr);
    // Draws lines, normal ticks and vertex points with the engine vertex format
    // (which the caller has set). Depth, lighting and blending are the caller's.
    void Render(gfx::Device& device) const;
    // Frees the lines, then the vertices.
    void Clear();
    // The wall grid of the current lines. Built when the files load; rebuilt
    // here when the number of lines changed since. Code that moves the vertices
    // of existing lines calls InvalidateWalls() before the next physics step.
    const TWallGrid& Walls() const;
    void InvalidateWalls() { WallsValid = false; }

    TControlAttributes Attributes;
    float PointSize = 6.0f;    // pixels
    float NormalLength = 1.0f; // world units
    std::unique_ptr<TVertexList> Vertices;
    std::unique_ptr<TLineList> Lines; // freed before Vertices

private:
    // LoadFromFiles' reading; reading names the file being read.
    void Read(const std::string& verticesFile, const std::string& linesFile, const std::string*& reading,
              TLoadWarnings* warnings);
    mutable TWallGrid WallGrid;
    mutable bool WallsValid = false;
};

extern TControlLayer ControlLayer;

// The editor's formats: "%f,%f" per vertex and "%d,%d" per line, CR LF endings.
std::string FormatVertices(const TControlLayer& layer);
std::string FormatLines(const TControlLayer& layer);

/*
 * Turns a track design, a terrain plan and placed scenery into the text of a track folder's six
 * files. It fills the engine's own terrain, control layer, mesh list, light list and race layout,
 * in that order, and passes each to the engine's formatter. FormatTrack stops at the first texture
 * that fails to load or vertex buffer that cannot be locked, with error set and the later fields
 * of files left as they were. WriteTextFile then puts each text on disk unchanged.
 */
#include "tools/contentgen/trackfiles.h"

#include "engine/core/e_d3ddef.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_race.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"

#include <cstring>
#include <fstream>

namespace contentgen {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

bool LoadTexture(const std::string& path, gfx::TexturePtr& texture, std::string& error) {
    texture = TextureManager.GetTexture(path);
    if (!texture) error = "the texture " + path + " does not load";
    return texture != nullptr;
}

bool FormatTerrainFile(const std::string& folder, const TTerrainPlan& plan, std::string& text,
                       std::string& error) {
    TTerrain terrain;
    terrain.TileSizeX = terrain.TileSizeY = plan.TileSize;
    terrain.CellsX = terrain.CellsY = plan.Cells;
    // A tile of N cells a side has (N + 1)^2 vertices and 2N^2 triangles: with 16 cells, 289 and
    // 512.
    terrain.TileVertexCount = (plan.Cells + 1) * (plan.Cells + 1);
    terrain.TileTriangleCount = plan.Cells * plan.Cells * 2;
    for (const TTilePlan& tilePlan : plan.Tiles) {
        TTile* tile = terrain.Tiles.AddTile();
        tile->Build(tilePlan.GridX, tilePlan.GridY, plan.Cells, plan.Cells, plan.TileSize, plan.TileSize);
        tile->TextureName = Join(folder, tilePlan.Texture);
        // The texture is looked up before the buffer is touched; on failure LoadTexture has
        // already set error.
        if (!LoadTexture(tile->TextureName, tile->Texture, error)) return false;
        const auto count = static_cast<uint32_t>(tile->VertexCount());
        uint8_t* data = nullptr;
        if (!tile->VertexBuffer ||
            gfx::Failed(tile->VertexBuffer->Lock(0, count * EngineVertexSize, data, 0)) || !data) {
            error = "a terrain tile's vertex buffer cannot be filled";
            return false;
        }
        // Build has laid out the grid and only each vertex's colour and height are replaced here,
        // so Colors and Heights must hold at least count entries in the tile's vertex order.
        for (uint32_t k = 0; k < count; ++k) {
            TEngineVertex vertex;
            // Each vertex is copied out, changed and copied back at a stride of EngineVertexSize,
            // leaving its other fields as Build wrote them.
            std::memcpy(&vertex, data + k * EngineVertexSize, sizeof vertex);
            vertex.Color = tilePlan.Colors[k];
            vertex.Z = tilePlan.Heights[k];
            std::memcpy(data + k * EngineVertexSize, &vertex, sizeof vertex);
        }
        tile->VertexBuffer->Unlock();
    }
    text = FormatTerrain(terrain, folder);
    return true;
}

} // namespace

bool FormatTrack(const std::string& folder, const std::string& objectsFolder, const TTrackDesign& design,
                 const TTerrainPlan& terrain, const std::vector<TPlacedObject>& objects,
                 const std::vector<TPlacedLight>& lights, TTrackFiles& files, std::string& error) {
    if (!FormatTerrainFile(folder, terrain, files.Terrain, error)) return false;

    TControlLayer layer;
    // Spacing 4 matches WallSpacing in trackmarks.cpp, so barrier sections are placed along the
    // same lines that are written here.
    const TWallLayout walls = design.Walls(4.0);
    for (const TPoint2& p : walls.Vertices)
        layer.Vertices->AddVertex(static_cast<float>(p.X), static_cast<float>(p.Y));
    // Vertices went in in walls.Vertices order, so the layout's vertex numbers a and b name the
    // same layer vertices.
    for (const auto& [a, b] : walls.Lines)
        layer.Lines->AddLine(layer.Vertices->Vertex(a), layer.Vertices->Vertex(b));
    layer.Lines->UpdateNormals();
    files.Vertices = FormatVertices(layer);
    files.Lines = FormatLines(layer);

    TMeshObjectList list;
    for (const TPlacedObject& o : objects) {
        TMeshObject* object = list.AddMeshObject(Join(objectsFolder, o.Mesh));
        object->Position = {static_cast<float>(o.X), static_cast<float>(o.Y), static_cast<float>(o.Z)};
        object->Rotation = {0, 0, static_cast<float>(o.Turn)};
        // Only a turn about z is set, and the matrix is rebuilt after position and rotation are
        // both in place.
        object->UpdateMatrix();
    }
    files.Objects = FormatObjects(list);

    TLightList lightList;
    for (const TPlacedLight& l : lights) {
        TLight* light = lightList.AddLight();
        light->X = static_cast<float>(l.X);
        light->Y = static_cast<float>(l.Y);
        light->Z = static_cast<float>(l.Z);
        light->Angle = static_cast<float>(l.Angle);
        light->Color = l.Color;
        light->ExtentX = static_cast<float>(l.ExtentX);
        light->ExtentY = static_cast<float>(l.ExtentY);
        light->FlareSize = static_cast<float>(l.FlareSize);
        // The flare texture is only tried if the light texture loaded; either failure ends
        // FormatTrack with error naming that path.
        if (!LoadTexture(Join(folder, l.LightTexture), light->LightTexture, error) ||
            !LoadTexture(Join(folder, l.FlareTexture), light->FlareTexture, error))
            return false;
    }
    files.Lights = FormatLights(lightList, folder);

    TRaceLayout race;
    race.HasStart = true;
    race.Start = Vec2Make(static_cast<float>(design.Start.X), static_cast<float>(design.Start.Y));
    race.StartHeading = static_cast<float>(design.StartAngle);
    race.Laps = design.Laps;
    // Gates() gives GateCount gates in driving order, the first being the start/finish line.
    for (const auto& [a, b] : design.Gates())
        race.Gates.push_back(TGate{Vec2Make(static_cast<float>(a.X), static_cast<float>(a.Y)),
                                   Vec2Make(static_cast<float>(b.X), static_cast<float>(b.Y))});
    files.Race = FormatRace(race);
    return true;
}

// Binary mode keeps the CR LF already in the text from being translated and trunc replaces an
// older file; the result is false if opening, writing or closing failed.
bool WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace contentgen

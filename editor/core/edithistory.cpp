/*
 * Records undoable edits. A terrain stroke keeps the first old height and colour of each touched
 * vertex and the first old texture of each tile, and Exchange swaps these with the terrain's
 * current values, so a second call puts them back. The Copy functions deep-copy layers for steps
 * that keep whole content. TEditHistory holds steps with a cursor Current, drops the redo steps on
 * Push and evicts the oldest steps while the estimated bytes exceed MemoryLimit.
 */
#include "editor/core/edithistory.h"

#include "editor/core/trackdocument.h"
#include "engine/core/e_d3ddef.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

void TTerrainStroke::Touch(int tile, uint32_t vertex, float z, uint32_t color) {
    // Tile goes in the high 32 bits and vertex in the low 32: tile 2, vertex 5 gives
    // 0x0000000200000005. Casting tile to uint32_t first keeps a negative tile from sign-extending
    // over the vertex bits.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(tile)) << 32) | vertex;
    // Only the first touch of a pair is stored, so the entry keeps the value from before the
    // stroke.
    if (!Seen.emplace(key, Entries.size()).second) return;
    Entries.push_back({tile, vertex, z, color});
}

void TTerrainStroke::TouchTexture(int tile, const gfx::TexturePtr& texture, const std::string& name) {
    // Only a tile's first texture is kept, being the one from before the stroke.
    for (const TTextureEntry& e : Textures)
        if (e.Tile == tile) return;
    Textures.push_back({tile, texture, name});
}

bool TTerrainStroke::Exchange(TTerrain& terrain, std::string& error) {
    // Entries of one tile lie together in touch order only per move; sort a
    // view by tile so each tile is locked once.
    std::vector<size_t> order(Entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so entries of one tile keep their touch order.
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return Entries[a].Tile < Entries[b].Tile; });
    // Every tile locked first, so a step is exchanged whole or not at all.
    struct TLocked {
        TTile* Tile;
        TEngineVertex* Vertices;
        size_t Begin, End; // in order
    };
    std::vector<TLocked> locked;
    const auto unlockAll = [&] {
        for (const TLocked& l : locked) l.Tile->VertexBuffer->Unlock();
    };
    size_t i = 0;
    while (i < order.size()) {
        const int32_t index = Entries[order[i]].Tile;
        size_t end = i;
        while (end < order.size() && Entries[order[end]].Tile == index) ++end;
        TTile* tile = terrain.Tiles.Tile(index);
        // A tile that is missing or has no vertex buffer is skipped, and its entries stay as they
        // are.
        if (tile && tile->VertexBuffer) {
            uint8_t* data = nullptr;
            const gfx::Result result = tile->VertexBuffer->Lock(
                0, static_cast<uint32_t>(tile->VertexCount()) * EngineVertexSize, data, 0);
            // On failure every tile locked so far is unlocked and nothing is swapped; a successful
            // lock that returned no data is unlocked too.
            if (gfx::Failed(result) || !data) {
                if (gfx::Succeeded(result)) tile->VertexBuffer->Unlock();
                unlockAll();
                error = "the vertices of terrain tile " + std::to_string(index) + " cannot be locked (" +
                        gfx::DescribeResult(result) + ")";
                return false;
            }
            locked.push_back({tile, reinterpret_cast<TEngineVertex*>(data), i, end});
        }
        i = end;
    }
    for (const TLocked& l : locked) {
        for (size_t k = l.Begin; k < l.End; ++k) {
            TEntry& e = Entries[order[k]];
            // A vertex index past the tile's vertex count is skipped.
            if (e.Vertex >= static_cast<uint32_t>(l.Tile->VertexCount())) continue;
            TEngineVertex& v = l.Vertices[e.Vertex];
            // The stored value goes into the buffer and the buffer's value into the entry, ready
            // for the reverse call.
            std::swap(v.Z, e.Z);
            std::swap(v.Color, e.Color);
        }
        l.Tile->VertexBuffer->Unlock();
        // Heights have changed, so the tile's bounds are recomputed after unlocking.
        l.Tile->UpdateBounds();
    }
    // Textures are swapped only once all vertex locks have succeeded.
    for (TTextureEntry& e : Textures) {
        if (TTile* tile = terrain.Tiles.Tile(e.Tile)) {
            std::swap(tile->Texture, e.Texture);
            std::swap(tile->TextureName, e.Name);
        }
    }
    return true;
}

void TTerrainStroke::Finish() {
    // Seen is needed only while touching; swapping with an empty map frees its buckets.
    std::unordered_map<uint64_t, size_t>().swap(Seen);
    Entries.shrink_to_fit();
}

size_t TTerrainStroke::Bytes() const {
    // An estimate: entries by capacity, plus a rough 16 bytes of node overhead per map element.
    return Entries.capacity() * sizeof(TEntry) + Seen.size() * (sizeof(uint64_t) + sizeof(size_t) + 16);
}

std::unique_ptr<TControlLayer> CopyControlLayer(const TControlLayer& layer) {
    auto copy = std::make_unique<TControlLayer>();
    std::unordered_map<const TVertex*, TVertex*> twin;
    // Vertices are copied first and mapped old to new, so the copied lines can point at the copy's
    // vertices.
    for (int i = 0; i < layer.Vertices->Count(); ++i) {
        const TVertex* v = layer.Vertices->Vertex(i);
        twin[v] = copy->Vertices->AddVertex(v->Position.X, v->Position.Y);
    }
    for (int i = 0; i < layer.Lines->Count(); ++i) {
        const TLine* line = layer.Lines->Line(i);
        TLine* added = copy->Lines->AddLine(twin[line->V1], twin[line->V2]);
        *added = *line;
        // The whole-line copy above brought over the original's vertex pointers, so both ends are
        // set again.
        added->V1 = twin[line->V1];
        added->V2 = twin[line->V2];
    }
    return copy;
}

std::unique_ptr<TMeshObjectList> CopyObjects(const TMeshObjectList& objects) {
    auto copy = std::make_unique<TMeshObjectList>();
    for (int i = 0; i < objects.Count(); ++i) {
        const TMeshObject* object = objects.Objects(i);
        // Added by its mesh's name, then overwritten with all of the original's fields.
        TMeshObject* added = copy->AddMeshObject(MeshManager.NameOf(object->Mesh));
        *added = *object;
    }
    return copy;
}

std::unique_ptr<TLightList> CopyLights(const TLightList& lights) {
    auto copy = std::make_unique<TLightList>();
    for (int i = 0; i < lights.Count(); ++i) *copy->AddLight() = *lights.Light(i);
    return copy;
}

// An estimate; the fixed 32 bytes per item stand for allocation overhead.
size_t ContentBytes(const TTrackContent& content) {
    size_t bytes = 0;
    if (content.Terrain)
        for (int i = 0; i < content.Terrain->Tiles.Count(); ++i)
            bytes += sizeof(TTile) + static_cast<size_t>(content.Terrain->Tiles.Tile(i)->VertexCount()) *
                                         EngineVertexSize * 2; // the buffer and its copy on the card
    if (content.Control)
        bytes += static_cast<size_t>(content.Control->Vertices->Count()) * (sizeof(TVertex) + 32) +
                 static_cast<size_t>(content.Control->Lines->Count()) * (sizeof(TLine) + 32);
    if (content.Objects) bytes += static_cast<size_t>(content.Objects->Count()) * (sizeof(TMeshObject) + 32);
    if (content.Lights)
        for (int i = 0; i < content.Lights->Count(); ++i) {
            const TLight* light = content.Lights->Light(i);
            bytes +=
                sizeof(TLight) + 32 + light->FlareTextureName.capacity() + light->LightTextureName.capacity();
        }
    if (content.Race) bytes += sizeof(TRaceLayout) + content.Race->Gates.capacity() * sizeof(TGate);
    return bytes;
}

TEditHistory::TEditHistory() = default;
TEditHistory::~TEditHistory() = default;

void TEditHistory::Push(TEditStep step) {
    // Steps at and past Current are the redo branch, which a new edit discards.
    while (Steps.size() > Current) {
        TotalBytes -= Steps.back().Bytes;
        Steps.pop_back();
    }
    step.Stroke.Finish();
    step.Bytes = sizeof(TEditStep) + step.Name.capacity() + step.Stroke.Bytes() +
                 (step.Layers ? ContentBytes(*step.Layers) : 0);
    TotalBytes += step.Bytes;
    Steps.push_back(std::move(step));
    ++Current;
    // Evicts from the front but always keeps the newest step, even if it alone exceeds
    // MemoryLimit; Current falls with each eviction so it still points past the newest step.
    while (TotalBytes > MemoryLimit && Steps.size() > 1) {
        TotalBytes -= Steps.front().Bytes;
        Steps.pop_front();
        --Current;
    }
}

const std::string& TEditHistory::UndoName() const {
    // With nothing to undo an empty string is returned; it is static, so the reference stays
    // valid.
    static const std::string none;
    return Current > 0 ? Steps[Current - 1].Name : none;
}

const std::string& TEditHistory::RedoName() const {
    static const std::string none;
    return Current < Steps.size() ? Steps[Current].Name : none;
}

void TEditHistory::Clear() {
    Steps.clear();
    Current = 0;
    TotalBytes = 0;
}

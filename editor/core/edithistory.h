// edithistory: the track document's undo history. Every edit is one step that
// holds what it replaced, so that undoing is an exchange with the document's
// content and redoing the same exchange again:
// - a terrain stroke holds only the vertices it touched (TTerrainStroke: tile,
//   vertex, height and colour), not the terrain;
// - any other edit, and every Load or Clear, holds the layers it replaced
//   (copies of the small layers: control, objects, lights; a replaced
//   terrain itself).
// Steps carry the document's revision numbers before and after them, so the
// unsaved-changes state follows undo back to the saved state. The history is
// bounded by memory: past the limit (256 MB by default) the oldest steps are
// dropped. Plain C++ on the engine, no Qt; TTrackDocument owns and drives it.
#pragma once

#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_terrain.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct TTrackContent;

// The terrain vertices one stroke touched, each with its height and colour
// from before the stroke's first change to it. Exchange() puts the stored
// values in and keeps the ones it found, so calling it twice restores both.
class TTerrainStroke {
public:
    // Before the brush changes vertex of tile: keeps its values the first time.
    void Touch(int tile, uint32_t vertex, float z, uint32_t color);
    // Before a tile's texture changes: keeps the old one the first time.
    void TouchTexture(int tile, const gfx::TexturePtr& texture, const std::string& name);
    bool Empty() const { return Entries.empty() && Textures.empty(); }
    size_t Count() const { return Entries.size(); }
    // Exchanges the stored values with the terrain's, locking each touched
    // tile once; the tiles' height ranges follow. Every tile is locked before
    // any vertex changes: when one cannot be, nothing changes and error says
    // which tile and why (false).
    bool Exchange(TTerrain& terrain, std::string& error);
    // Lets go of the lookup used while recording.
    void Finish();
    size_t Bytes() const;

private:
    struct TEntry {
        int32_t Tile;
        uint32_t Vertex;
        float Z;
        uint32_t Color;
    };
    std::vector<TEntry> Entries; // in the order touched
    std::unordered_map<uint64_t, size_t> Seen;
    struct TTextureEntry {
        int32_t Tile;
        gfx::TexturePtr Texture;
        std::string Name;
    };
    std::vector<TTextureEntry> Textures; // one per tile
};

// Deep copies of the small layers (the models and textures are the caches').
std::unique_ptr<TControlLayer> CopyControlLayer(const TControlLayer& layer);
std::unique_ptr<TMeshObjectList> CopyObjects(const TMeshObjectList& objects);
std::unique_ptr<TLightList> CopyLights(const TLightList& lights);
// What content's layers take in memory, roughly.
size_t ContentBytes(const TTrackContent& content);

struct TEditStep {
    std::string Name;                      // what the edit was, for the menu
    std::unique_ptr<TTrackContent> Layers; // layers to exchange, or none
    TTerrainStroke Stroke;                 // terrain vertices to exchange
    uint64_t Before = 0;                   // the document's revision before the step
    uint64_t After = 0;                    // and after it
    size_t Bytes = 0;
};

class TEditHistory {
public:
    static constexpr size_t DefaultMemoryLimit = size_t{256} << 20;

    TEditHistory();
    ~TEditHistory();

    // Adds a step after the current one; the steps that could be redone go.
    // Past the memory limit the oldest steps go (the newest always stays).
    void Push(TEditStep step);
    bool CanUndo() const { return Current > 0; }
    bool CanRedo() const { return Current < Steps.size(); }
    // The step an undo or redo would exchange; CanUndo / CanRedo first.
    TEditStep& UndoStep() { return Steps[Current - 1]; }
    TEditStep& RedoStep() { return Steps[Current]; }
    const std::string& UndoName() const;
    const std::string& RedoName() const;
    // Moves the current position once the document has exchanged the step.
    void StepBack() { --Current; }
    void StepForward() { ++Current; }
    void Clear();

    size_t Count() const { return Steps.size(); }
    // Steps that can be undone.
    size_t UndoCount() const { return Current; }
    size_t Bytes() const { return TotalBytes; }
    size_t MemoryLimit = DefaultMemoryLimit;

private:
    std::deque<TEditStep> Steps;
    size_t Current = 0; // steps before it can be undone, from it on redone
    size_t TotalBytes = 0;
};

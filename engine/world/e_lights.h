// e_lights: the track's lights, each a coloured, textured patch lying on the
// ground plane and a lens flare at a point in space.
//
// The lights are not device lights. Every frame RenderLightMap draws the
// patches, seen through the caller's camera, additively into a 128 x 128
// light map cleared to Ambient, then multiplies the frame drawn so far by that
// map stretched over the whole viewport: where no light falls the picture is
// darkened to Ambient. RenderFlares then draws each light's flare as a point
// sprite whose size follows its Visibility, which rises by 0.1 per frame while
// the flare point is in front of the depth buffer and falls by 0.2 while it is
// behind. The depth buffer must be lockable (the game's is; the editor's is
// not, so the editor shows no flares). The game tests that depth a frame late
// (ReadFlareDepthLate) when it draws no light map, so that it need not wait
// for the device each frame.
//
// Units: world units, z up, angles in radians, colours 0xAARRGGBB. Read from a
// track's lights.txt ("%f,%f,%f,%f,$%x,%f,%f,%f,%s,%s" per light: x, y, z,
// angle, colour, extent x, extent y, flare size, light texture, flare texture;
// texture names relative to the file's folder). Users: the driving session and
// the car (the headlights), the editor's viewport and lights window, the track
// inspector.
#pragma once

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_sys.h"
#include "platform/gfx/device.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

class TLoadWarnings;

class TLight {
public:
    float Visibility = 0; // changed only by RenderFlares
    float X = 0, Y = 0, Z = 0;
    float Angle = 0; // rotation of the patch
    uint32_t Color = 0;
    float FlareSize = 0; // no flare unless above 0
    float ExtentX = 0, ExtentY = 0;
    gfx::TexturePtr FlareTexture;
    gfx::TexturePtr LightTexture;
    // The names the textures were asked for. A texture that did not load keeps
    // its name here, so that saving the light writes the name back.
    std::string FlareTextureName;
    std::string LightTextureName;
};

// The most lights a track's lights.txt makes: 14 times test2 tiled 64 times
// (1,152). Each costs a patch in the light map and a flare test every frame.
constexpr int MaxTrackLights = 16384;

class TLightList : public TObjectList<TLight> {
public:
    static constexpr uint32_t LightMapSize = 128;

    // Creates the light map and keeps the device's current render target and
    // depth surface as the ones to return to. Without a light map (creation
    // failed) RenderLightMap draws nothing.
    void InitTargets(gfx::Device& device);
    // Lets go of the light map and the saved surfaces (the device is closing).
    void FreeTargets();
    // A new light with every field 0, appended.
    TLight* AddLight();
    // nullptr outside the list.
    TLight* Light(int index) const { return GetObject(index); }
    // Replaces the lights with those of a lights.txt. A missing file, or
    // memory running short, leaves the list empty; records past
    // MaxTrackLights are skipped; textures load through the texture cache,
    // their names through os::NameInFolder (a name that would leave the
    // file's folder is refused). Warnings, when given, hear (with file and
    // line) of an unreadable file, textures that did not load or were
    // refused, fields missing or not numbers, and a file with no usable record.
    void LoadFromFile(const std::string& fileName, TLoadWarnings* warnings = nullptr);
    // Multiplies the frame drawn so far by the light map. Uses the view and
    // projection on the device for the patches and leaves the overlay view set.
    // The same as DrawLightMap followed by MultiplyByLightMap.
    void RenderLightMap(gfx::Device& device);
    // Draws the patches that the device's view and projection show into the
    // light map and returns to the saved targets. A frame may draw the map
    // before its scene (the map does not depend on it), so that the multiply
    // at its end finds the map long finished.
    void DrawLightMap(gfx::Device& device);
    // Multiplies the frame drawn so far by the light map DrawLightMap drew;
    // leaves the overlay view set.
    void MultiplyByLightMap(gfx::Device& device);
    // False when the light map cannot change a pixel (the ambient colour is
    // white, so every texel is) or there is none: then neither the map nor the
    // multiply is drawn, only their states are set.
    bool LightMapChangesFrame() const;
    // The light map as LitGridSize x LitGridSize blocks, and so the viewport
    // too. A block is lit when the outline of a patch DrawLightMap drew comes
    // near enough that it may have reached one of the block's texels or one
    // that filtering brings into it; every other texel holds the ambient
    // colour, so the multiply draws a flat quad of that colour over the unlit
    // blocks (the same pixels without a texture read) and samples the map
    // over the lit ones. Blocks of 2 x 2 texels follow a patch's outline
    // closely enough that, with lamps in view, most of the screen goes
    // without the texture read. Every block is lit until a map is drawn.
    static constexpr int LitGridSize = 64;
    using BlockSet = std::bitset<LitGridSize * LitGridSize>;
    bool BlockLit(int column, int row) const;
    // Where a light texture can add to the map: for each of FootprintSides
    // directions 45 degrees apart, starting along u and turning toward v, the
    // furthest texture coordinates that filtering takes any texel that is not
    // black to, measured along it. A patch lights blocks only where this
    // outline of its texture falls. No texture, one that cannot be read, or
    // one that is not black all round its rim fills the whole square. Kept per
    // texture and mipmap filter.
    static constexpr int FootprintSides = 8;
    using Footprint = std::array<float, FootprintSides>;
    Footprint FootprintOf(gfx::Device& device, const gfx::TexturePtr& texture);
    // Draws the flares through the device's current transforms; needs a lockable
    // depth surface, otherwise draws nothing and changes no Visibility. The
    // same as TestFlares followed by DrawFlares.
    void RenderFlares(gfx::Device& device);
    // Reads the depth under each flare that the device's transforms put on the
    // screen, for the next DrawFlares. Reading waits for the frame drawn so
    // far, so a frame tests as soon as its depth is complete (nothing drawn
    // after the scene writes depth) and draws the flares later, with the same
    // transforms set again. With ReadFlareDepthLate most flares take the
    // verdict of the frame before instead, and nothing waits.
    void TestFlares(gfx::Device& device);
    // Steps each tested light's Visibility by its verdict and draws its flare;
    // with ReadFlareDepthLate it then issues this frame's depth read for the
    // next frame (the depth is the scene's: nothing after it writes depth).
    void DrawFlares(gfx::Device& device);

    // Off (the default), a frame's flares are tested against that frame's
    // depth, which makes the program wait for the device to draw the scene.
    // On, a flare takes the verdict its pixel's depth gave in the frame before,
    // read through a depth query issued after that frame's scene and collected
    // now, so the program goes on while the device draws. A flare without one
    // (the first frame, after a load or new targets, one just come onto the
    // screen, or a device without depth queries) is read at once as when off.
    // Flares then fade one frame later; the number of steps is the same.
    bool ReadFlareDepthLate = false;

    gfx::TexturePtr LightMap;
    gfx::SurfacePtr SavedTarget;
    gfx::SurfacePtr SavedDepth;
    gfx::SurfacePtr LightMapSurface;
    uint32_t Ambient = 0;

private:
    // LoadFromFile's reading.
    void Read(const std::string& fileName, TLoadWarnings* warnings);
    void SetFlareStates(gfx::Device& device);

    // A flare on the screen this frame and where its depth is tested.
    struct FlareProbe {
        const TLight* Light = nullptr;
        int Index = 0;
        gfx::DepthProbe Probe;
    };
    // The verdicts of the depth tests issued in the frame before, by light
    // index (NotTested where there is none); empties IssuedProbes.
    void CollectLateVerdicts();
    void IssueDepthRead(gfx::Device& device);
    void ForgetDepthReads();

    // Per light, this frame's depth verdict; kept to avoid allocating per frame.
    std::vector<int8_t> FlareVerdicts;
    std::vector<int8_t> LateVerdicts;
    // This frame's probes, issued by DrawFlares; the probes the query holds.
    std::vector<FlareProbe> Probes, IssuedProbes;
    gfx::DepthQueryPtr DepthQuery;
    gfx::SurfacePtr QueryDepth; // the surface IssuedProbes were tested against
    std::vector<uint8_t> QueryHidden;
    std::vector<gfx::DepthProbe> QueryProbes;
    // Bit row * LitGridSize + column for each lit block.
    BlockSet LitBlocks = BlockSet().set();
    // The multiply's triangles over lit and unlit blocks; kept to avoid
    // allocating per frame.
    std::vector<TEngineVertex> LitRuns, FlatRuns;
    struct FootprintEntry {
        gfx::TexturePtr Texture;
        uint32_t MipFilter;
        Footprint Reach;
    };
    std::vector<FootprintEntry> Footprints;
};

extern TLightList LightList;

// The editor's format, one CR LF line per light. Texture names are the texture
// cache's names (or, for a texture that did not load, the name it was asked
// for) made relative to folder (where the file is written), so that the written
// file loads its textures back.
std::string FormatLights(const TLightList& lights, const std::string& folder);

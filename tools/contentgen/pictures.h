// contentgen pictures: every picture of the default content, drawn from noise,
// gradients and shapes.
//
// Each function returns the finished canvas; the caller picks the file name,
// whose extension sets the format (.tga keeps alpha). Textures that tile a
// terrain tile or a model repeat without seams. Pictures drawn over others
// with additive or colour-keyed blending (flares, particles, light patches)
// are black, and fully transparent, along their border, because the particle
// triangles and point sprites stretch the border texels over their corners.
#pragma once

#include "tools/contentgen/canvas.h"

namespace contentgen {

// The title over a winter night, 4:1.
TCanvas MakeSplash();

// Particles, flares and light patches (black border).
TCanvas MakeSnowFlake();
TCanvas MakeHeadlightFlare();
TCanvas MakeSmokePuff();
// A beam from the middle of the picture toward +u (the patch's own +x).
TCanvas MakeHeadlightPatch();
// A round pool of light, and a small warm glow for lamp posts.
TCanvas MakeLampPatch();
TCanvas MakeLampFlare();

// Terrain tiles (tileable).
TCanvas MakeSnowTexture();
TCanvas MakeFrozenGrassTexture();
TCanvas MakeRockTexture();

// Model textures (tileable).
TCanvas MakeBarkTexture();
TCanvas MakeNeedlesTexture();
TCanvas MakeStoneTexture();
TCanvas MakeLogTexture();
TCanvas MakeRoofTexture();
TCanvas MakePlankTexture();
TCanvas MakeTyreTexture();

// The car's reflection (a sky over snow at night) and its soft shadow.
TCanvas MakeEnvironmentMap();
TCanvas MakeShadow();

} // namespace contentgen

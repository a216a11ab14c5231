// contentgen models: the placed objects of the default track and the toy car,
// as .x models.
//
// Objects stand on z = 0 with z up and are centred on their origin in x and
// y, so a track places them at a ground point and turns them with the third
// rotation angle. The car is built with +Y forward, +X to the side and +Z up,
// its wheels touching z = 0, 5 units long and 3 wide like its body. Texture
// file names are those the content writes beside each model.
#pragma once

#include "tools/contentgen/xfile.h"

#include <string>
#include <vector>

namespace contentgen {

struct TNamedModel {
    std::string FileName; // in the objects folder
    TXModel Model;
};

// Texture file names used by the object models, for the writer.
extern const char* const BarkTextureName;
extern const char* const NeedlesTextureName;
extern const char* const StoneTextureName;
extern const char* const LogTextureName;
extern const char* const RoofTextureName;
extern const char* const PlankTextureName;
extern const char* const TyreTextureName;

TXModel MakePine(double height, uint32_t seed);
TXModel MakeRock(uint32_t seed);
TXModel MakeCabin();
TXModel MakeLampPost();
TXModel MakeFence();
TXModel MakeTyreStack();
// A bank of ploughed snow, SnowBankLength long along its local x, with orange
// and white marker poles sticking out of it so it reads against the snow.
TXModel MakeSnowBank();
// The start/finish arch: two posts ArchHalfSpan either side of its origin
// along x and a chequered banner between them across the road.
TXModel MakeStartArch();
// A small gate marker: a pole with a bright pennant board on top.
TXModel MakeGatePost();
TXModel MakeToyCar();

// Height of the lamp head above the ground, and of the lamp posts' flares just
// above its cap (the flares hide behind whatever is drawn over them).
constexpr double LampHeadHeight = 6.3;
constexpr double LampFlareHeight = LampHeadHeight + 0.8;
// Length of one fence section along its local x.
constexpr double FenceLength = 6.0;
// Length of a tyre stack pair along its local x, and of a snow bank.
constexpr double TyreStackLength = 2.76;
constexpr double SnowBankLength = 5.0;
// Half the distance between the start arch's posts: the road's half width
// and a little more, so the posts stand outside the walls.
constexpr double ArchHalfSpan = 9.4;

// Every object model of the objects folder, in a fixed order.
std::vector<TNamedModel> MakeObjectModels();

} // namespace contentgen

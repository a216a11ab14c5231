/*
 * Builds the scenery models and the toy car as TXModel values from materials and shaped parts, and
 * names the texture files those materials reference. Each builder first adds its materials,
 * keeping the returned indices, and then adds parts whose boxes, cylinders, lumps and wheels refer
 * to those indices. Parts can be given an origin, and the shapes inside are placed relative to it.
 * Random shapes draw on fixed seeds, so a given build produces the same models on every run.
 * MakeObjectModels pairs each scenery model with the file name it is saved under in data/objects.
 */
#include "tools/contentgen/models.h"

#include "tools/contentgen/noise.h"

#include <cmath>
#include <numbers>

namespace contentgen {

// These names are shared by the materials below and the content writer, which saves a picture
// under each of them; renaming one here renames both.
const char* const BarkTextureName = "bark.bmp";
const char* const NeedlesTextureName = "needles.bmp";
const char* const StoneTextureName = "stone.bmp";
const char* const LogTextureName = "logs.bmp";
const char* const RoofTextureName = "roof.bmp";
const char* const PlankTextureName = "planks.bmp";
const char* const TyreTextureName = "tyre.bmp";

namespace {

constexpr double Pi = std::numbers::pi;

// A material; textured materials keep a white diffuse so the picture shows
// its own colours. A little emission keeps faces turned from the one light
// from going fully black.
TXMaterialDef Material(const std::string& name, double r, double g, double b, const std::string& texture = {},
                       double power = 8, double specular = 0.1, double glow = 0.12) {
    TXMaterialDef m;
    m.Name = name;
    m.Diffuse = {r, g, b, 1};
    m.Power = power;
    m.Specular = {specular, specular, specular};
    // The emission is the colour scaled by glow; with the default of 0.12, a white textured
    // material emits 0.12 grey, and the snow materials' 0.25 gives 0.2375 red.
    m.Emissive = {r * glow, g * glow, b * glow};
    m.Texture = texture;
    return m;
}

TXMaterialDef Lamp(const std::string& name, double r, double g, double b) {
    TXMaterialDef m = Material(name, r, g, b);
    // Full emission makes lamp faces show their own colour whatever the light.
    m.Emissive = {r, g, b};
    return m;
}

} // namespace

TXModel MakePine(double height, uint32_t seed) {
    TXModel model;
    const uint32_t bark = model.AddMaterial(Material("Bark", 1, 1, 1, BarkTextureName));
    const uint32_t needles = model.AddMaterial(Material("Needles", 1, 1, 1, NeedlesTextureName));
    const uint32_t snow = model.AddMaterial(Material("Snow", 0.95, 0.97, 1.0, {}, 4, 0.05, 0.25));
    TXPart& trunk = model.AddPart("Trunk");
    trunk.Cylinder({0, 0, 0}, height * 0.045, height * 0.03, height * 0.3, 8, bark, false, 2);
    TXPart& crown = model.AddPart("Crown", {0, 0, height * 0.18});
    // The seed only varies the tier radii, by a factor of 0.9 to 1.1, so each pine file is
    // reproducible.
    TRandom rng(seed);
    const int tiers = 4;
    for (int i = 0; i < tiers; ++i) {
        const double t = static_cast<double>(i) / tiers;
        // With height 9.5, the tiers start at crown heights 0, 1.9475, 3.895 and 5.8425 and each
        // is 3.42 tall, so consecutive tiers overlap; their base radii shrink by 0.07 of the
        // height per tier, from 0.36 to 0.15.
        const double base = height * (0.82 * t), radius = height * (0.36 - 0.07 * i) * rng.Range(0.9, 1.1);
        const double tierHeight = height * 0.36;
        crown.Cylinder({0, 0, base}, radius, 0, tierHeight, 10, needles, true, 1);
        // Snow resting on the upper part of each tier.
        crown.Cylinder({0, 0, base + tierHeight * 0.55}, radius * 0.47, 0, tierHeight * 0.47, 10, snow,
                       false);
    }
    return model;
}

TXModel MakeRock(uint32_t seed) {
    TXModel model;
    const uint32_t stone = model.AddMaterial(Material("Stone", 1, 1, 1, StoneTextureName));
    const uint32_t snow = model.AddMaterial(Material("Snow", 0.95, 0.97, 1.0, {}, 4, 0.05, 0.25));
    TXPart& rock = model.AddPart("Rock");
    rock.Lump({0, 0, 0.5}, {2.2, 1.6, 1.3}, 8, 12, stone, seed, 0.35);
    TXPart& cap = model.AddPart("SnowCap");
    // seed + 1 gives the cap a different lump from the rock beneath it while keeping it fixed by
    // the rock's seed.
    cap.Lump({0.1, 0, 1.45}, {1.4, 1.0, 0.35}, 4, 10, snow, seed + 1, 0.2);
    return model;
}

TXModel MakeCabin() {
    TXModel model;
    const uint32_t logs = model.AddMaterial(Material("Logs", 1, 1, 1, LogTextureName));
    const uint32_t roof = model.AddMaterial(Material("Roof", 1, 1, 1, RoofTextureName));
    const uint32_t planks = model.AddMaterial(Material("Door", 0.8, 0.7, 0.6, PlankTextureName));
    const uint32_t window = model.AddMaterial(Lamp("Window", 1.0, 0.75, 0.35));
    const uint32_t stone = model.AddMaterial(Material("Chimney", 0.8, 0.8, 0.8, StoneTextureName));
    const double w = 4, d = 3, h = 3.2, ridge = 5.4, eave = 0.6;
    TXPart& walls = model.AddPart("Walls");
    // The walls span 8 by 6 by 3.2; each gable triangle's corners are listed in opposite order on
    // the two ends, with normals of -x and +x, so both face outward.
    walls.Box({-w, -d, 0}, {w, d, h}, logs, 3.2);
    // Gables: the triangles above the long walls' ends.
    walls.Triangle({{-w, -d, h}, {-1, 0, 0}, 0, 1}, {{-w, 0, ridge}, {-1, 0, 0}, 0.5, 0},
                   {{-w, d, h}, {-1, 0, 0}, 1, 1}, logs);
    walls.Triangle({{w, d, h}, {1, 0, 0}, 0, 1}, {{w, 0, ridge}, {1, 0, 0}, 0.5, 0},
                   {{w, -d, h}, {1, 0, 0}, 1, 1}, logs);
    TXPart& top = model.AddPart("RoofPart");
    // The ridge rises 2.2 over a run of 3.6 (d plus eave), so a slope runs along (0, 3.6, 2.2) and
    // the normal (0, -2.2, 3.6) is perpendicular to it, because -7.92 + 7.92 = 0.
    const TVec3 slopeA = Normalize({0, -(ridge - h), d + eave}), slopeB = Normalize({0, ridge - h, d + eave});
    // The roof starts 0.2 below the wall top and ends 0.1 above the ridge, so it overlaps the
    // gables instead of leaving a gap.
    top.Quad({-w - eave, -d - eave, h - 0.2}, {w + eave, -d - eave, h - 0.2}, {w + eave, 0, ridge + 0.1},
             {-w - eave, 0, ridge + 0.1}, slopeA, roof);
    top.Quad({w + eave, d + eave, h - 0.2}, {-w - eave, d + eave, h - 0.2}, {-w - eave, 0, ridge + 0.1},
             {w + eave, 0, ridge + 0.1}, slopeB, roof);
    // Undersides, so the roof shows from below too when culling is on.
    top.Quad({-w - eave, 0, ridge}, {w + eave, 0, ridge}, {w + eave, -d - eave, h - 0.3},
             {-w - eave, -d - eave, h - 0.3}, Mul(slopeA, -1), planks);
    top.Quad({w + eave, 0, ridge}, {-w - eave, 0, ridge}, {-w - eave, d + eave, h - 0.3},
             {w + eave, d + eave, h - 0.3}, Mul(slopeB, -1), planks);
    TXPart& front = model.AddPart("Front");
    // The door and windows stand slightly proud of the front wall at y = -d, so their faces do not
    // lie in the wall's plane; the side windows do the same at x = w.
    front.Box({-0.7, -d - 0.08, 0}, {0.7, -d + 0.02, 2.2}, planks);
    for (double x : {-2.6, 2.6}) front.Box({x - 0.7, -d - 0.06, 1.2}, {x + 0.7, -d + 0.02, 2.3}, window);
    for (double y : {-1.2, 1.2}) front.Box({w - 0.02, y - 0.6, 1.2}, {w + 0.06, y + 0.6, 2.3}, window);
    TXPart& chimney = model.AddPart("ChimneyPart", {2.2, 1.2, 0});
    // Relative to its part at (2.2, 1.2), the chimney rises from 3.8 to 6.4, a metre above the 5.4
    // ridge.
    chimney.Box({-0.45, -0.45, 3.8}, {0.45, 0.45, 6.4}, stone, 1.5);
    return model;
}

TXModel MakeLampPost() {
    TXModel model;
    const uint32_t metal = model.AddMaterial(Material("Metal", 0.22, 0.24, 0.28, {}, 30, 0.6, 0.1));
    const uint32_t glass = model.AddMaterial(Lamp("LampGlass", 1.0, 0.82, 0.5));
    TXPart& pole = model.AddPart("Pole");
    pole.Cylinder({0, 0, 0}, 0.3, 0.22, 0.4, 8, metal);
    pole.Cylinder({0, 0, 0.4}, 0.13, 0.1, LampHeadHeight - 0.1, 8, metal);
    // The head part's origin is at LampHeadHeight, so the glass spans 0.25 below it to 0.2 above
    // it, with the metal cap on top.
    TXPart& head = model.AddPart("Head", {0, 0, LampHeadHeight});
    head.Box({-0.45, -0.45, -0.25}, {0.45, 0.45, 0.2}, glass);
    head.Cylinder({0, 0, 0.2}, 0.6, 0.1, 0.35, 8, metal);
    return model;
}

TXModel MakeFence() {
    TXModel model;
    const uint32_t wood = model.AddMaterial(Material("Wood", 1, 1, 1, PlankTextureName));
    const uint32_t snow = model.AddMaterial(Material("Snow", 0.95, 0.97, 1.0, {}, 4, 0.05, 0.25));
    const uint32_t paint = model.AddMaterial(Material("Paint", 0.95, 0.55, 0.1, {}, 12, 0.3));
    const double half = FenceLength / 2;
    TXPart& posts = model.AddPart("Posts");
    // There are posts at both ends and at the middle of FenceLength; each snow cap is 0.02 wider
    // per side than its post, so it overhangs it.
    for (double x : {-half, 0.0, half}) {
        posts.Box({x - 0.15, -0.15, 0}, {x + 0.15, 0.15, 1.6}, wood);
        posts.Box({x - 0.17, -0.17, 1.6}, {x + 0.17, 0.17, 1.72}, snow);
    }
    TXPart& rails = model.AddPart("Rails");
    rails.Box({-half, -0.08, 0.35}, {half, 0.08, 0.75}, paint, 1.5);
    rails.Box({-half, -0.08, 1.0}, {half, 0.08, 1.4}, wood, 1.5);
    rails.Box({-half, -0.09, 1.4}, {half, 0.09, 1.48}, snow);
    return model;
}

TXModel MakeTyreStack() {
    TXModel model;
    const uint32_t rubber = model.AddMaterial(Material("Rubber", 1, 1, 1, TyreTextureName, 4, 0.05));
    const uint32_t band = model.AddMaterial(Material("Band", 0.95, 0.95, 0.95, {}, 8, 0.2, 0.2));
    const uint32_t orange = model.AddMaterial(Material("OrangeBand", 0.95, 0.55, 0.1, {}, 8, 0.2, 0.2));
    for (int stack = 0; stack < 2; ++stack) {
        TXPart& part = model.AddPart(stack == 0 ? "StackA" : "StackB", {stack == 0 ? -0.7 : 0.7, 0, 0});
        for (int i = 0; i < 3; ++i) {
            const double z = i * 0.42;
            part.Cylinder({0, 0, z}, 0.68, 0.68, 0.4, 14, rubber, false);
            // Alternating by (i + stack) puts the stacks out of step: StackA's bands run white,
            // orange, white and StackB's orange, white, orange.
            part.Cylinder({0, 0, z + 0.4}, 0.68, 0.3, 0.02, 14, (i + stack) % 2 == 0 ? band : orange, false);
        }
    }
    return model;
}

TXModel MakeSnowBank() {
    TXModel model;
    const uint32_t snow = model.AddMaterial(Material("Snow", 0.88, 0.91, 0.97, {}, 4, 0.05, 0.2));
    const uint32_t orange = model.AddMaterial(Material("MarkerOrange", 0.95, 0.55, 0.1, {}, 12, 0.3, 0.5));
    const uint32_t white = model.AddMaterial(Material("MarkerWhite", 1, 1, 1, {}, 12, 0.3, 0.5));
    TXPart& bank = model.AddPart("Bank");
    const double half = SnowBankLength / 2;
    // A long squashed heap whose ends overlap the next bank's.
    bank.Lump({0, 0, 0.35}, {half + 0.2, 0.95, 0.85}, 5, 14, snow, 211, 0.12);
    TXPart& poles = model.AddPart("Poles");
    // The marker poles stand halfway between the middle and each end.
    for (double x : {-half * 0.5, half * 0.5}) {
        poles.Box({x - 0.06, -0.06, 0.6}, {x + 0.06, 0.06, 1.55}, orange);
        poles.Box({x - 0.065, -0.065, 1.55}, {x + 0.065, 0.065, 1.95}, white);
    }
    return model;
}

TXModel MakeStartArch() {
    TXModel model;
    const uint32_t metal = model.AddMaterial(Material("Metal", 0.25, 0.27, 0.32, {}, 30, 0.6, 0.15));
    const uint32_t black = model.AddMaterial(Material("Black", 0.05, 0.05, 0.06, {}, 8, 0.2, 0.1));
    const uint32_t white = model.AddMaterial(Lamp("White", 0.95, 0.95, 0.95));
    const uint32_t orange = model.AddMaterial(Material("Orange", 0.95, 0.55, 0.1, {}, 12, 0.3, 0.45));
    const double top = 5.6, banner = 4.2, pole = 0.32;
    TXPart& posts = model.AddPart("Posts");
    for (double x : {-ArchHalfSpan, ArchHalfSpan}) {
        posts.Box({x - pole, -pole, 0}, {x + pole, pole, top + 0.3}, metal);
        posts.Box({x - pole - 0.1, -pole - 0.1, 0}, {x + pole + 0.1, pole + 0.1, 0.5}, orange);
    }
    TXPart& cloth = model.AddPart("Banner");
    // Two rows of squares, alternating, a little thicker than a sheet so both
    // faces show.
    const int squares = 16;
    // The squares fill the gap between the posts' inner faces: 16 squares of size 2(ArchHalfSpan -
    // 0.32)/16, in two rows of (5.6 - 4.2)/2 = 0.7.
    const double size = 2 * (ArchHalfSpan - pole) / squares, rowHeight = (top - banner) / 2;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < squares; ++i) {
            const double x0 = -ArchHalfSpan + pole + i * size, z0 = banner + row * rowHeight;
            cloth.Box({x0, -0.08, z0}, {x0 + size, 0.08, z0 + rowHeight}, (i + row) % 2 == 0 ? black : white);
        }
    // The orange top bar sits level with the post tops at 5.6 to 5.9 and spans the full width.
    cloth.Box({-ArchHalfSpan, -0.12, top}, {ArchHalfSpan, 0.12, top + 0.3}, orange);
    return model;
}

TXModel MakeGatePost() {
    TXModel model;
    const uint32_t metal = model.AddMaterial(Material("Metal", 0.25, 0.27, 0.32, {}, 30, 0.6, 0.15));
    const uint32_t board = model.AddMaterial(Lamp("Board", 1.0, 0.72, 0.1));
    TXPart& pole = model.AddPart("Pole");
    pole.Cylinder({0, 0, 0}, 0.22, 0.16, 0.3, 8, metal);
    pole.Cylinder({0, 0, 0.3}, 0.08, 0.07, 2.4, 6, metal);
    TXPart& flag = model.AddPart("Pennant", {0, 0, 2.1});
    // The board runs from 0.1 behind the pole to 0.9 in front of it, and from 2.1 to 2.7 above the
    // ground.
    flag.Box({-0.1, -0.05, 0}, {0.9, 0.05, 0.6}, board);
    return model;
}

TXModel MakeToyCar() {
    TXModel model;
    const uint32_t paint = model.AddMaterial(Material("Paint", 0.85, 0.08, 0.06, {}, 40, 0.9, 0.15));
    const uint32_t stripe = model.AddMaterial(Material("Stripe", 0.95, 0.95, 0.92, {}, 40, 0.9, 0.15));
    const uint32_t glass = model.AddMaterial(Material("Glass", 0.10, 0.14, 0.22, {}, 60, 1.0, 0.1));
    const uint32_t trim = model.AddMaterial(Material("Trim", 0.12, 0.12, 0.13, {}, 10, 0.3));
    const uint32_t tyre = model.AddMaterial(Material("Tyre", 0.06, 0.06, 0.06, {}, 4, 0.05));
    const uint32_t hub = model.AddMaterial(Material("Hub", 0.75, 0.76, 0.8, {}, 50, 1.0, 0.2));
    const uint32_t headlamp = model.AddMaterial(Lamp("HeadLamp", 1.0, 0.95, 0.75));
    const uint32_t taillamp = model.AddMaterial(Lamp("TailLamp", 0.9, 0.05, 0.05));

    // The body steps down to a low nose in front, so that the headlamps (and
    // the flares the game puts at (+-0.8, 2.2, 0.9)) show from above.
    TXPart& body = model.AddPart("Body");
    // The car's length lies along y, with the front at +y: the headlamps end at y = 2.45 and the
    // tail lamps sit at y = -2.5.
    body.Box({-1.4, -2.4, 0.45}, {1.4, 1.85, 1.15}, paint);
    body.Box({-1.4, 1.85, 0.45}, {1.4, 2.45, 0.62}, paint);
    body.Box({-1.3, -2.5, 0.45}, {1.3, -2.4, 1.05}, paint);
    // Each stripe box is 0.03 thick and sits directly on the surface below it.
    body.Box({-0.28, 0.6, 1.15}, {0.28, 1.85, 1.18}, stripe);
    body.Box({-0.28, 1.85, 0.62}, {0.28, 2.45, 0.65}, stripe);
    body.Box({-0.28, -2.4, 1.15}, {0.28, -1.5, 1.18}, stripe);
    body.Box({-1.45, 2.42, 0.35}, {1.45, 2.55, 0.55}, trim);
    body.Box({-1.45, -2.55, 0.35}, {1.45, -2.42, 0.62}, trim);
    for (double x : {-0.8, 0.8}) {
        body.Box({x - 0.3, 1.95, 0.62}, {x + 0.3, 2.45, 0.72}, headlamp);
        // Scaling x by 1.2 places the tail lamps at ±0.96, wider apart than the headlamps at ±0.8.
        body.Box({x * 1.2 - 0.25, -2.53, 0.8}, {x * 1.2 + 0.25, -2.5, 0.98}, taillamp);
    }
    TXPart& cabin = model.AddPart("Cabin", {0, -0.35, 1.15});
    cabin.Box({-1.1, -1.05, 0}, {1.1, 1.05, 0.75}, glass);
    cabin.Box({-1.15, -1.1, 0.75}, {1.15, 1.1, 0.9}, paint);
    cabin.Box({-0.28, -1.1, 0.9}, {0.28, 1.1, 0.92}, stripe);
    TXPart& spoiler = model.AddPart("Spoiler", {0, -2.15, 1.15});
    for (double x : {-0.9, 0.9}) spoiler.Box({x - 0.08, -0.1, 0}, {x + 0.08, 0.1, 0.4}, trim);
    spoiler.Box({-1.35, -0.3, 0.4}, {1.35, 0.25, 0.5}, paint);
    const double radius = 0.55, width = 0.5;
    const struct {
        const char* Name;
        double X, Y;
    } wheels[] = {
        {"WheelFL", -1.2, 1.6}, {"WheelFR", 1.2, 1.6}, {"WheelRL", -1.2, -1.6}, {"WheelRR", 1.2, -1.6}};
    for (const auto& w : wheels) {
        // The wheel parts sit at z = radius, so a wheel of radius 0.55 centred on its part's
        // origin just reaches the ground at z = 0.
        TXPart& wheel = model.AddPart(w.Name, {w.X, w.Y, radius});
        wheel.Wheel({0, 0, 0}, radius, width, 16, tyre, hub);
    }
    return model;
}

// The entries are saved in this order; the two pines differ in height (9.5 and 6.0) and in seed.
std::vector<TNamedModel> MakeObjectModels() {
    std::vector<TNamedModel> models;
    models.push_back({"pine.x", MakePine(9.5, 201)});
    models.push_back({"pine_small.x", MakePine(6.0, 202)});
    models.push_back({"rock.x", MakeRock(203)});
    models.push_back({"cabin.x", MakeCabin()});
    models.push_back({"lamppost.x", MakeLampPost()});
    models.push_back({"fence.x", MakeFence()});
    models.push_back({"tyres.x", MakeTyreStack()});
    models.push_back({"snowbank.x", MakeSnowBank()});
    models.push_back({"startarch.x", MakeStartArch()});
    models.push_back({"gatepost.x", MakeGatePost()});
    return models;
}

} // namespace contentgen

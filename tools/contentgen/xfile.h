// contentgen .x models: a small builder of models made of simple solids and a
// writer of the DirectX .x format, text or binary (frames, meshes, normals,
// texture coordinates, materials).
//
// Axes are the model's own: the generator builds objects standing on z = 0
// with z up, and the car with +Y forward, +X to its side and +Z up. Each part
// becomes a frame with a translation and one mesh; faces are triangles wound
// so that the cross product (b - a) x (c - a) points out of the solid, which
// is the front face of the left-handed system the game draws in. Texture
// coordinates follow the picture (v down).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace contentgen {

struct TVec3 {
    double X = 0, Y = 0, Z = 0;
};

struct TXMaterialDef {
    std::string Name;
    std::array<double, 4> Diffuse{1, 1, 1, 1};
    double Power = 10;
    std::array<double, 3> Specular{0.2, 0.2, 0.2};
    std::array<double, 3> Emissive{0, 0, 0};
    std::string Texture; // file name beside the .x file; empty for none
};

struct TXVertex {
    TVec3 P, N;
    double U = 0, V = 0;
};

struct TXPart {
    std::string Name;
    TVec3 Offset; // the frame's translation
    std::vector<TXVertex> Vertices;
    std::vector<std::array<uint32_t, 3>> Faces;
    std::vector<uint32_t> FaceMaterials; // index into the model's materials, per face

    // Solids, in the part's coordinates; material is a model material index.
    // A box between two corners, texture stretched once per face (or repeated
    // every uvScale units when uvScale > 0).
    void Box(const TVec3& lo, const TVec3& hi, uint32_t material, double uvScale = 0);
    // A frustum along +z from base (radius r0) up by height (radius r1; 0 makes
    // a cone), with segments sides and, optionally, caps.
    void Cylinder(const TVec3& base, double r0, double r1, double height, int segments, uint32_t material,
                  bool caps = true, double vRepeat = 1);
    // A cylinder lying along x (wheels, tyres): centre, radius, width.
    void Wheel(const TVec3& centre, double radius, double width, int segments, uint32_t material,
               uint32_t capMaterial);
    // A squashed sphere (rocks, snow heaps) with a seeded bumpy surface.
    void Lump(const TVec3& centre, const TVec3& radii, int rings, int segments, uint32_t material,
              uint32_t seed, double bumpiness);
    // A quad a-b-c-d (front side counter-clockwise seen from outside is not
    // assumed: the winding is taken from the given normal).
    void Quad(const TVec3& a, const TVec3& b, const TVec3& c, const TVec3& d, const TVec3& normal,
              uint32_t material, double uMax = 1, double vMax = 1);

    void Triangle(const TXVertex& a, const TXVertex& b, const TXVertex& c, uint32_t material);
};

class TXModel {
public:
    uint32_t AddMaterial(const TXMaterialDef& material);
    TXPart& AddPart(const std::string& name, const TVec3& offset = {});

    const std::vector<TXMaterialDef>& Materials() const { return MaterialList; }
    const std::vector<TXPart>& Parts() const { return PartList; }
    // The whole file, "xof 0303txt 0032" header first, lines ending in CR LF.
    std::string Text() const;
    // The same model in the binary form ("xof 0303bin 0032", or "0064" with
    // doubles), numbers at full precision instead of six decimals. The
    // content is written as text; tests and the fuzz corpus use this form.
    std::string Binary(bool doubles = false) const;
    // Bounds of all parts in model coordinates (offsets applied).
    void Bounds(TVec3& lo, TVec3& hi) const;

private:
    std::vector<TXMaterialDef> MaterialList;
    std::vector<TXPart> PartList;
};

TVec3 Add(const TVec3& a, const TVec3& b);
TVec3 Sub(const TVec3& a, const TVec3& b);
TVec3 Mul(const TVec3& a, double s);
TVec3 Cross(const TVec3& a, const TVec3& b);
double Dot(const TVec3& a, const TVec3& b);
TVec3 Normalize(const TVec3& v);

} // namespace contentgen

/*
 * Builds simple models from primitive shapes and writes them as DirectX .x files, as text or as
 * binary tokens. Each TXPart gathers triangles that have three vertices of their own and one model
 * material per face; Quad, Box, Cylinder, Wheel and Lump all end in Triangle. A TXModel holds the
 * materials shared by its parts and the parts themselves. Text and Binary write the same layout: a
 * root frame, then one frame per part with its offset as a translation, holding a mesh with
 * normals, texture coordinates and a material list of just the materials that part uses. Parts
 * without faces are left out of both.
 */
#include "tools/contentgen/xfile.h"

#include "tools/contentgen/noise.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>

namespace contentgen {

TVec3 Add(const TVec3& a, const TVec3& b) {
    return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}
TVec3 Sub(const TVec3& a, const TVec3& b) {
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}
TVec3 Mul(const TVec3& a, double s) {
    return {a.X * s, a.Y * s, a.Z * s};
}
TVec3 Cross(const TVec3& a, const TVec3& b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
double Dot(const TVec3& a, const TVec3& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}
// A zero-length vector comes back unchanged rather than divided by zero.
TVec3 Normalize(const TVec3& v) {
    const double len = std::sqrt(Dot(v, v));
    return len > 0 ? Mul(v, 1 / len) : v;
}

namespace {

constexpr double Pi = std::numbers::pi;

TXVertex Vertex(const TVec3& p, const TVec3& n, double u, double v) {
    return TXVertex{p, n, u, v};
}

// The model materials a part uses, in order of first use, and each one's
// place in that list.
std::vector<uint32_t> PartMaterials(const TXPart& part, std::map<uint32_t, uint32_t>& local) {
    std::vector<uint32_t> used;
    // emplace only inserts a model material the first time, with the part's next index as its
    // value: face materials 3, 1, 3 give used 3, 1 and local 3 to 0, 1 to 1.
    for (uint32_t m : part.FaceMaterials)
        if (local.emplace(m, static_cast<uint32_t>(used.size())).second) used.push_back(m);
    return used;
}

// Binary .x tokens, little-endian: names, strings, integer and float lists,
// braces.
class TBinaryTokens {
public:
    // Doubles chooses 8-byte reals over 4-byte ones for every float list; the header Binary writes
    // has to say the same.
    explicit TBinaryTokens(bool doubles) : Doubles(doubles) {}

    // Every token starts with a 16-bit code word; names and strings follow it with a 32-bit length
    // and their bytes, lists with a 32-bit count and their values.
    void Name(const std::string& name) {
        Word(1);
        DWord(static_cast<uint32_t>(name.size()));
        Out += name;
    }
    void Open() { Word(0x0a); }
    void Close() { Word(0x0b); }
    // A string closed by its ";" token.
    void String(const std::string& text) {
        Word(2);
        DWord(static_cast<uint32_t>(text.size()));
        Out += text;
        Word(0x14);
    }
    void Ints(const std::vector<uint32_t>& values) {
        Word(6);
        DWord(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values) DWord(v);
    }
    void Floats(const std::vector<double>& values) {
        Word(7);
        DWord(static_cast<uint32_t>(values.size()));
        for (double v : values) {
            if (Doubles) {
                // A double goes out as its low 32 bits and then its high 32 bits, keeping the
                // whole stream little-endian.
                const auto bits = std::bit_cast<uint64_t>(v);
                DWord(static_cast<uint32_t>(bits));
                DWord(static_cast<uint32_t>(bits >> 32));
            } else {
                DWord(std::bit_cast<uint32_t>(static_cast<float>(v)));
            }
        }
    }
    std::string Out;

private:
    bool Doubles;
    // Low byte first: 0x0102 is written as 0x02 then 0x01.
    void Word(uint32_t v) {
        Out += static_cast<char>(v & 0xFF);
        Out += static_cast<char>((v >> 8) & 0xFF);
    }
    void DWord(uint32_t v) {
        Word(v & 0xFFFF);
        Word(v >> 16);
    }
};

std::string Number(double value) {
    // Anything that would print as zero at six decimals is made exactly zero, so -1e-9 prints
    // without a minus sign.
    if (std::fabs(value) < 5e-7) value = 0; // no "-0.000000"
    char text[64];
    // Fixed notation with six decimals: 0.5 prints as 0.500000.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

} // namespace

// Vertices are never shared between triangles, so every face adds three and its corners are always
// base, base + 1 and base + 2.
void TXPart::Triangle(const TXVertex& a, const TXVertex& b, const TXVertex& c, uint32_t material) {
    const auto base = static_cast<uint32_t>(Vertices.size());
    Vertices.push_back(a);
    Vertices.push_back(b);
    Vertices.push_back(c);
    Faces.push_back({base, base + 1, base + 2});
    FaceMaterials.push_back(material);
}

void TXPart::Quad(const TVec3& a, const TVec3& b, const TVec3& c, const TVec3& d, const TVec3& normal,
                  uint32_t material, double uMax, double vMax) {
    // All four corners get the same normal, and the UVs put d at (0, 0), c at (uMax, 0), b at
    // (uMax, vMax) and a at (0, vMax), so a to d must run round the quad in order.
    const TVec3 n = Normalize(normal);
    TXVertex va = Vertex(a, n, 0, vMax), vb = Vertex(b, n, uMax, vMax), vc = Vertex(c, n, uMax, 0),
             vd = Vertex(d, n, 0, 0);
    // Wind both triangles so that their face normal agrees with the given one.
    if (Dot(Cross(Sub(b, a), Sub(c, a)), n) < 0) {
        // When the cross product of a, b, c points against the normal, both triangles are listed
        // in reverse, so callers may give the corners either way round.
        Triangle(va, vc, vb, material);
        Triangle(va, vd, vc, material);
    } else {
        Triangle(va, vb, vc, material);
        Triangle(va, vc, vd, material);
    }
}

void TXPart::Box(const TVec3& lo, const TVec3& hi, uint32_t material, double uvScale) {
    const double sx = hi.X - lo.X, sy = hi.Y - lo.Y, sz = hi.Z - lo.Z;
    // The texture repeats once per uvScale units of face size, so a 4-wide face with uvScale 2
    // runs from 0 to 2; a uvScale of 0 or less stretches one copy over each face.
    const auto uv = [uvScale](double size) { return uvScale > 0 ? size / uvScale : 1.0; };
    const TVec3 p000{lo.X, lo.Y, lo.Z}, p100{hi.X, lo.Y, lo.Z}, p010{lo.X, hi.Y, lo.Z},
        p110{hi.X, hi.Y, lo.Z};
    const TVec3 p001{lo.X, lo.Y, hi.Z}, p101{hi.X, lo.Y, hi.Z}, p011{lo.X, hi.Y, hi.Z},
        p111{hi.X, hi.Y, hi.Z};
    // Six quads with outward normals make 12 triangles and 36 vertices; each corner name's digits
    // give x, y and z, 0 for lo and 1 for hi.
    Quad(p000, p100, p101, p001, {0, -1, 0}, material, uv(sx), uv(sz)); // -y
    Quad(p110, p010, p011, p111, {0, 1, 0}, material, uv(sx), uv(sz));  // +y
    Quad(p100, p110, p111, p101, {1, 0, 0}, material, uv(sy), uv(sz));  // +x
    Quad(p010, p000, p001, p011, {-1, 0, 0}, material, uv(sy), uv(sz)); // -x
    Quad(p001, p101, p111, p011, {0, 0, 1}, material, uv(sx), uv(sy));  // top
    Quad(p010, p110, p100, p000, {0, 0, -1}, material, uv(sx), uv(sy)); // bottom
}

void TXPart::Cylinder(const TVec3& base, double r0, double r1, double height, int segments, uint32_t material,
                      bool caps, double vRepeat) {
    // Slant of the side: the normal leans up by the taper.
    const double lean = (r0 - r1) / height;
    for (int i = 0; i < segments; ++i) {
        const double a0 = 2 * Pi * i / segments, a1 = 2 * Pi * (i + 1) / segments;
        const TVec3 d0{std::cos(a0), std::sin(a0), 0}, d1{std::cos(a1), std::sin(a1), 0};
        const TVec3 n0 = Normalize({d0.X, d0.Y, lean}), n1 = Normalize({d1.X, d1.Y, lean});
        const TVec3 b0 = Add(base, Mul(d0, r0)), b1 = Add(base, Mul(d1, r0));
        const TVec3 t0 = Add(Add(base, Mul(d0, r1)), {0, 0, height}),
                    t1 = Add(Add(base, Mul(d1, r1)), {0, 0, height});
        // u goes once round the side from 0 to 1, and v runs from vRepeat at the base to 0 at the
        // top.
        const double u0 = static_cast<double>(i) / segments, u1 = static_cast<double>(i + 1) / segments;
        const TXVertex vb0 = Vertex(b0, n0, u0, vRepeat), vb1 = Vertex(b1, n1, u1, vRepeat);
        const TXVertex vt0 = Vertex(t0, n0, u0, 0), vt1 = Vertex(t1, n1, u1, 0);
        Triangle(vb0, vb1, vt1, material);
        // With r1 = 0 the top closes to a point, so one triangle per segment covers the side and
        // no top cap is made.
        if (r1 > 0) Triangle(vb0, vt1, vt0, material);
        if (caps) {
            const TVec3 down{0, 0, -1}, up{0, 0, 1};
            // The bottom cap's corners run base, b1, b0 so its cross product points down; cap UVs
            // map the unit circle onto the square from 0 to 1.
            Triangle(Vertex(base, down, 0.5, 0.5), Vertex(b1, down, 0.5 + d1.X / 2, 0.5 + d1.Y / 2),
                     Vertex(b0, down, 0.5 + d0.X / 2, 0.5 + d0.Y / 2), material);
            if (r1 > 0) {
                const TVec3 top = Add(base, {0, 0, height});
                Triangle(Vertex(top, up, 0.5, 0.5), Vertex(t0, up, 0.5 + d0.X / 2, 0.5 + d0.Y / 2),
                         Vertex(t1, up, 0.5 + d1.X / 2, 0.5 + d1.Y / 2), material);
            }
        }
    }
}

void TXPart::Wheel(const TVec3& centre, double radius, double width, int segments, uint32_t material,
                   uint32_t capMaterial) {
    // The axle lies along x, x0 and x1 are the two side faces, and the rim is drawn in the y-z
    // plane.
    const double x0 = centre.X - width / 2, x1 = centre.X + width / 2;
    for (int i = 0; i < segments; ++i) {
        const double a0 = 2 * Pi * i / segments, a1 = 2 * Pi * (i + 1) / segments;
        const TVec3 d0{0, std::cos(a0), std::sin(a0)}, d1{0, std::cos(a1), std::sin(a1)};
        const TVec3 p00 = Add({x0, centre.Y, centre.Z}, Mul(d0, radius));
        const TVec3 p01 = Add({x0, centre.Y, centre.Z}, Mul(d1, radius));
        const TVec3 p10 = Add({x1, centre.Y, centre.Z}, Mul(d0, radius));
        const TVec3 p11 = Add({x1, centre.Y, centre.Z}, Mul(d1, radius));
        const double u0 = static_cast<double>(i) / segments, u1 = static_cast<double>(i + 1) / segments;
        // Tread, wound outward.
        Triangle(Vertex(p00, d0, u0, 1), Vertex(p01, d1, u1, 1), Vertex(p11, d1, u1, 0), material);
        Triangle(Vertex(p00, d0, u0, 1), Vertex(p11, d1, u1, 0), Vertex(p10, d0, u0, 0), material);
        // Side walls.
        const TVec3 left{-1, 0, 0}, right{1, 0, 0};
        const TVec3 c0{x0, centre.Y, centre.Z}, c1{x1, centre.Y, centre.Z};
        // The left wall at x0 faces -x and the right at x1 faces +x; their corners come in
        // opposite orders so both wind outward, with v flipped against z.
        Triangle(Vertex(c0, left, 0.5, 0.5), Vertex(p01, left, 0.5 + d1.Y / 2, 0.5 - d1.Z / 2),
                 Vertex(p00, left, 0.5 + d0.Y / 2, 0.5 - d0.Z / 2), capMaterial);
        Triangle(Vertex(c1, right, 0.5, 0.5), Vertex(p10, right, 0.5 + d0.Y / 2, 0.5 - d0.Z / 2),
                 Vertex(p11, right, 0.5 + d1.Y / 2, 0.5 - d1.Z / 2), capMaterial);
    }
}

void TXPart::Lump(const TVec3& centre, const TVec3& radii, int rings, int segments, uint32_t material,
                  uint32_t seed, double bumpiness) {
    // Rings run from the top (theta 0) down, segments around z; the seam
    // column repeats the first one with its own texture coordinate.
    const auto vertex = [&](int ring, int seg) {
        // seg % segments puts column segments on column 0's position, while u uses seg itself, so
        // the seam column gets u = 2 instead of 0.
        const double theta = Pi * ring / rings, phi = 2 * Pi * (seg % segments) / segments;
        const TVec3 d{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        // At a pole sin(theta) is 0 and every column shares one point; leaving the poles unbumped
        // keeps per-column noise from pushing those vertices apart.
        const bool pole = ring == 0 || ring == rings;
        const double bump =
            pole ? 1.0 : 1 + bumpiness * (ValueNoise(ring * 1.7, (seg % segments) * 1.3, seed, 0) - 0.5);
        const TVec3 p = Add(centre, {d.X * radii.X * bump, d.Y * radii.Y * bump, d.Z * radii.Z * bump});
        // The normal is the smooth ellipsoid's, d divided by the radii, and takes no account of
        // the bump.
        const TVec3 n = Normalize({d.X / radii.X, d.Y / radii.Y, d.Z / radii.Z});
        return Vertex(p, n, static_cast<double>(seg) / segments * 2, static_cast<double>(ring) / rings);
    };
    // The top ring skips its first triangle and the bottom ring its second, since those would have
    // two corners on the same pole: rings 4 and segments 6 give 6 * (2 * 4 - 2) = 36 triangles.
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // (theta, phi) is a right-handed frame with the outward normal, so
            // these orders face outward.
            if (r > 0) Triangle(vertex(r, s), vertex(r + 1, s), vertex(r, s + 1), material);
            if (r + 1 < rings) Triangle(vertex(r, s + 1), vertex(r + 1, s), vertex(r + 1, s + 1), material);
        }
}

uint32_t TXModel::AddMaterial(const TXMaterialDef& material) {
    MaterialList.push_back(material);
    // The returned index is what faces pass as their material.
    return static_cast<uint32_t>(MaterialList.size() - 1);
}

TXPart& TXModel::AddPart(const std::string& name, const TVec3& offset) {
    PartList.push_back(TXPart{name, offset, {}, {}, {}});
    return PartList.back();
}

void TXModel::Bounds(TVec3& lo, TVec3& hi) const {
    // With no vertices, lo stays at 1e30 and hi at -1e30, so lo lies above hi.
    lo = {1e30, 1e30, 1e30};
    hi = {-1e30, -1e30, -1e30};
    for (const TXPart& part : PartList)
        for (const TXVertex& v : part.Vertices) {
            // Bounds are in model space, with each part's offset added.
            const TVec3 p = Add(v.P, part.Offset);
            lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y), std::min(lo.Z, p.Z)};
            hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y), std::max(hi.Z, p.Z)};
        }
}

std::string TXModel::Text() const {
    std::string out;
    // Every line ends in CR LF.
    const auto line = [&out](const std::string& text) { out += text + "\r\n"; };
    const auto matrix = [&](const std::string& indent, const TVec3& t) {
        line(indent + "FrameTransformMatrix {");
        line(indent + " 1.000000,0.000000,0.000000,0.000000,");
        line(indent + " 0.000000,1.000000,0.000000,0.000000,");
        line(indent + " 0.000000,0.000000,1.000000,0.000000,");
        // Row by row: an identity 3 by 3 block, then the translation in the fourth row, with the
        // last value closing the matrix with ;;.
        line(indent + " " + Number(t.X) + "," + Number(t.Y) + "," + Number(t.Z) + ",1.000000;;");
        line(indent + "}");
    };
    line("xof 0303txt 0032");
    line("");
    line("Frame Root {");
    matrix(" ", {});
    for (const TXPart& part : PartList) {
        if (part.Faces.empty()) continue;
        const std::string in = "  ";
        line(" Frame " + part.Name + " {");
        matrix(in, part.Offset);
        line(in + "Mesh " + part.Name + "Mesh {");
        const size_t nv = part.Vertices.size(), nf = part.Faces.size();
        // Every item but the last ends with a comma, the last with a semicolon.
        const auto sep = [](size_t i, size_t n) { return i + 1 < n ? std::string(",") : std::string(";"); };
        const auto faces = [&](const std::string& indent) {
            line(indent + std::to_string(nf) + ";");
            for (size_t i = 0; i < nf; ++i) {
                const auto& f = part.Faces[i];
                line(indent + "3;" + std::to_string(f[0]) + "," + std::to_string(f[1]) + "," +
                     std::to_string(f[2]) + ";" + sep(i, nf));
            }
        };
        line(in + " " + std::to_string(nv) + ";");
        for (size_t i = 0; i < nv; ++i) {
            const TVec3& p = part.Vertices[i].P;
            line(in + " " + Number(p.X) + ";" + Number(p.Y) + ";" + Number(p.Z) + ";" + sep(i, nv));
        }
        faces(in + " ");
        line(in + " MeshNormals {");
        line(in + "  " + std::to_string(nv) + ";");
        for (size_t i = 0; i < nv; ++i) {
            const TVec3& n = part.Vertices[i].N;
            line(in + "  " + Number(n.X) + ";" + Number(n.Y) + ";" + Number(n.Z) + ";" + sep(i, nv));
        }
        // The face list is written again for the normals, which share vertex numbers with the
        // positions.
        faces(in + "  ");
        line(in + " }");
        line(in + " MeshTextureCoords {");
        line(in + "  " + std::to_string(nv) + ";");
        for (size_t i = 0; i < nv; ++i)
            line(in + "  " + Number(part.Vertices[i].U) + ";" + Number(part.Vertices[i].V) + ";" +
                 sep(i, nv));
        line(in + " }");
        // The part's own material list: the model materials it uses, in order
        // of first use.
        std::map<uint32_t, uint32_t> local;
        const std::vector<uint32_t> used = PartMaterials(part, local);
        line(in + " MeshMaterialList {");
        line(in + "  " + std::to_string(used.size()) + ";");
        line(in + "  " + std::to_string(nf) + ";");
        // Each face gets its material's place in the part's own list, not its model index.
        for (size_t i = 0; i < nf; ++i)
            line(in + "  " + std::to_string(local[part.FaceMaterials[i]]) + sep(i, nf));
        for (uint32_t m : used) {
            const TXMaterialDef& mat = MaterialList[m];
            // Each material is named after both the model material and the part, so two parts
            // using one material still get separate names.
            line(in + "  Material " + mat.Name + "_" + part.Name + " {");
            // Diffuse RGBA, then power, specular RGB and emissive RGB, each colour closed with ;;.
            line(in + "   " + Number(mat.Diffuse[0]) + ";" + Number(mat.Diffuse[1]) + ";" +
                 Number(mat.Diffuse[2]) + ";" + Number(mat.Diffuse[3]) + ";;");
            line(in + "   " + Number(mat.Power) + ";");
            line(in + "   " + Number(mat.Specular[0]) + ";" + Number(mat.Specular[1]) + ";" +
                 Number(mat.Specular[2]) + ";;");
            line(in + "   " + Number(mat.Emissive[0]) + ";" + Number(mat.Emissive[1]) + ";" +
                 Number(mat.Emissive[2]) + ";;");
            if (!mat.Texture.empty()) {
                line(in + "   TextureFilename {");
                line(in + "    \"" + mat.Texture + "\";");
                line(in + "   }");
            }
            line(in + "  }");
        }
        line(in + " }");
        line(in + "}");
        line(" }");
    }
    line("}");
    return out;
}

std::string TXModel::Binary(bool doubles) const {
    TBinaryTokens x(doubles);
    // The header's size field has to match Doubles: 0064 for 8-byte reals, 0032 for 4-byte.
    x.Out = doubles ? "xof 0303bin 0064" : "xof 0303bin 0032";
    const auto matrix = [&x](const TVec3& t) {
        x.Name("FrameTransformMatrix");
        x.Open();
        // Row by row, with the translation in elements 12 to 14.
        x.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t.X, t.Y, t.Z, 1});
        x.Close();
    };
    // The face count and each face's corner count and corners, as one list.
    const auto faces = [](const TXPart& part) {
        std::vector<uint32_t> list{static_cast<uint32_t>(part.Faces.size())};
        // Two faces give 9 values: 2, then 3 and three corners for each face.
        for (const auto& f : part.Faces) list.insert(list.end(), {3, f[0], f[1], f[2]});
        return list;
    };
    x.Name("Frame");
    x.Name("Root");
    x.Open();
    matrix({});
    for (const TXPart& part : PartList) {
        if (part.Faces.empty()) continue;
        const auto nv = static_cast<uint32_t>(part.Vertices.size());
        std::vector<double> positions, normals, uvs;
        for (const TXVertex& v : part.Vertices) {
            positions.insert(positions.end(), {v.P.X, v.P.Y, v.P.Z});
            normals.insert(normals.end(), {v.N.X, v.N.Y, v.N.Z});
            uvs.insert(uvs.end(), {v.U, v.V});
        }
        x.Name("Frame");
        x.Name(part.Name);
        x.Open();
        matrix(part.Offset);
        x.Name("Mesh");
        x.Name(part.Name + "Mesh");
        x.Open();
        x.Ints({nv});
        x.Floats(positions);
        x.Ints(faces(part));
        x.Name("MeshNormals");
        x.Open();
        x.Ints({nv});
        x.Floats(normals);
        x.Ints(faces(part));
        x.Close();
        x.Name("MeshTextureCoords");
        x.Open();
        x.Ints({nv});
        x.Floats(uvs);
        x.Close();
        std::map<uint32_t, uint32_t> local;
        const std::vector<uint32_t> used = PartMaterials(part, local);
        // Material count, face count, then each face's index into used: the same numbers Text
        // writes.
        std::vector<uint32_t> list{static_cast<uint32_t>(used.size()),
                                   static_cast<uint32_t>(part.Faces.size())};
        for (uint32_t m : part.FaceMaterials) list.push_back(local[m]);
        x.Name("MeshMaterialList");
        x.Open();
        x.Ints(list);
        for (uint32_t m : used) {
            const TXMaterialDef& mat = MaterialList[m];
            x.Name("Material");
            x.Name(mat.Name + "_" + part.Name);
            x.Open();
            // The 11 values go out in the order the text form writes them.
            x.Floats({mat.Diffuse[0], mat.Diffuse[1], mat.Diffuse[2], mat.Diffuse[3], mat.Power,
                      mat.Specular[0], mat.Specular[1], mat.Specular[2], mat.Emissive[0], mat.Emissive[1],
                      mat.Emissive[2]});
            if (!mat.Texture.empty()) {
                x.Name("TextureFilename");
                x.Open();
                x.String(mat.Texture);
                x.Close();
            }
            x.Close();
        }
        x.Close(); // material list
        x.Close(); // mesh
        x.Close(); // part frame
    }
    x.Close(); // root frame
    return x.Out;
}

} // namespace contentgen

// The .x reader: one tokenizer for the text and binary forms, and the objects
// the mesh loader uses read on top of it.
//
// The two forms carry the same grammar. A data object is an identifier (its
// template's name), an optional name and GUID, and a body in braces holding
// its members and then child objects or references to named ones ("{ name }").
// Text separates numbers with ";" and ","; binary carries them in integer and
// float lists that may run across members, with no separators at all.
#include "platform/gfx/assets/xfile.h"

#include "platform/gfx/d3dx.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace gfx::xfile {

namespace {

struct Refused {
    std::string Reason;
};

[[noreturn]] void Refuse(const char* why) {
    throw Refused{why};
}

enum class Kind : uint8_t {
    End,
    Name, // an identifier, or in text any other word (a number, a GUID)
    Open,
    Close,
    Separator, // ";" or ","
    String,
    Other // binary: a GUID, numbers or a type word where an object may stand
};

struct Token {
    Kind K = Kind::End;
    std::string_view Text; // of a Name or String
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A double as the nearest float, infinity beyond the float's range.
float Narrow(double d) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (d > largest || d < -largest)
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Where a text word ends.
bool EndsWord(char c) {
    return IsSpace(c) || c == ';' || c == ',' || c == '{' || c == '}' || c == '"';
}

class Tokenizer {
public:
    explicit Tokenizer(std::string_view bytes) : P(bytes.data()), End(bytes.data() + bytes.size()) {}

    void ReadHeader() {
        if (Left() < 16 || std::memcmp(P, "xof ", 4) != 0) Refuse("not a .x file");
        const std::string_view format(P + 8, 4), floats(P + 12, 4);
        if (format == "txt ")
            Binary = false;
        else if (format == "bin ")
            Binary = true;
        else if (format == "tzip" || format == "bzip")
            Refuse("compressed .x files are not supported");
        else
            Refuse("unknown .x format");
        if (floats == "0032")
            FloatSize = 4;
        else if (floats == "0064")
            FloatSize = 8;
        else
            Refuse("unknown float size");
        P += 16;
        if (!Binary) SkipLine(); // the header is a line of its own
    }

    size_t Left() const { return static_cast<size_t>(End - P); }

    Token Next() { return Binary ? NextBinary() : NextText(); }

    // A number and, in text, the separator after it.
    uint32_t Int() {
        if (Binary) {
            if (ListLeft == 0)
                StartList(false);
            else if (ListOfFloats)
                Refuse("integer expected, float found");
            --ListLeft;
            return DWord();
        }
        SkipSpace();
        const bool negative = P < End && *P == '-';
        if (negative) ++P;
        if (P == End || !IsDigit(*P)) Refuse("number expected");
        uint64_t number = 0;
        for (; P < End && IsDigit(*P); ++P)
            number = std::min<uint64_t>(number * 10 + uint64_t(*P - '0'), 1ull << 32);
        Separator();
        const auto value = static_cast<uint32_t>(std::min<uint64_t>(number, 0xFFFFFFFFu));
        return negative ? 0u - value : value;
    }

    float Float() {
        if (Binary) {
            if (ListLeft == 0)
                StartList(true);
            else if (!ListOfFloats)
                Refuse("float expected, integer found");
            --ListLeft;
            if (FloatSize == 4) return std::bit_cast<float>(DWord());
            const uint64_t low = DWord();
            return Narrow(std::bit_cast<double>(low | uint64_t(DWord()) << 32));
        }
        SkipSpace();
        const float value = TextReal();
        Separator();
        return value;
    }

    // n floats and, in text, the separator that may close the group.
    void Floats(float* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = Float();
        OptionalSeparator();
    }

    // A count of items of at least minBytes each: refused when the bytes left
    // cannot hold them, so nothing is reserved for data the file lacks.
    uint32_t Count(uint32_t minBytes) {
        const uint32_t n = Int();
        if (uint64_t(n) * minBytes > Left()) Refuse("count larger than the file");
        return n;
    }

    // The smallest encoding of a number: a digit and a separator in text.
    uint32_t IntBytes() const { return Binary ? 4 : 2; }
    uint32_t FloatBytes() const { return Binary ? FloatSize : 2; }

    void OptionalSeparator() {
        if (Binary) return;
        SkipSpace();
        if (P < End && (*P == ';' || *P == ',')) ++P;
    }

    // A quoted string in text, a string (or name) record in binary, and the
    // separator after it.
    std::string_view String() {
        const Token t = Next();
        if (t.K != Kind::String && !(Binary && t.K == Kind::Name)) Refuse("quotation mark expected");
        OptionalSeparator();
        return t.Text;
    }

private:
    const char* P;
    const char* End;
    bool Binary = false;
    uint32_t FloatSize = 4;
    uint32_t ListLeft = 0; // binary: numbers left in the current list
    bool ListOfFloats = false;

    void SkipSpace() {
        while (P < End) {
            if (IsSpace(*P)) {
                ++P;
            } else if (*P == '#' || (*P == '/' && Left() >= 2 && P[1] == '/')) {
                SkipLine(); // a comment
            } else {
                return;
            }
        }
    }

    // Up to the end of the line: a line feed or, in files from old Macs, a
    // carriage return.
    void SkipLine() {
        while (P < End && *P != '\n' && *P != '\r') ++P;
    }

    void Separator() {
        SkipSpace();
        if (P == End || (*P != ';' && *P != ',')) Refuse("separator expected");
        ++P;
    }

    Token NextText() {
        SkipSpace();
        if (P == End) return {};
        switch (*P) {
        case '{':
            ++P;
            return {Kind::Open, {}};
        case '}':
            ++P;
            return {Kind::Close, {}};
        case ';':
        case ',':
            ++P;
            return {Kind::Separator, {}};
        case '"': {
            const auto* close = static_cast<const char*>(std::memchr(P + 1, '"', Left() - 1));
            if (!close) Refuse("string not closed by a quotation mark");
            const std::string_view text(P + 1, static_cast<size_t>(close - P - 1));
            P = close + 1;
            return {Kind::String, text};
        }
        default: {
            const char* start = P;
            while (P < End && !EndsWord(*P)) ++P;
            return {Kind::Name, std::string_view(start, static_cast<size_t>(P - start))};
        }
        }
    }

    // A real number at P: what std::from_chars reads (decimal, exponent,
    // "nan", "inf"), a leading "+", and the forms some writers give undefined
    // values ("1.#IND00", "-1.#IND00", "1.#QNAN0"), read as 0.
    float TextReal() {
        for (const std::string_view special : {"-1.#IND00", "1.#IND00", "1.#QNAN0"})
            if (Left() >= special.size() && std::string_view(P, special.size()) == special) {
                P += special.size();
                return 0.0f;
            }
        const char* start = P < End && *P == '+' ? P + 1 : P;
        float value = 0;
        auto [ptr, ec] = std::from_chars(start, End, value);
        if (ec == std::errc::result_out_of_range) {
            double wide = 0; // beyond a float: infinity or zero with its sign
            ec = std::from_chars(start, End, wide).ec;
            value = ec == std::errc{} ? Narrow(wide) : 0.0f;
            ec = std::errc{};
        }
        if (ec != std::errc{}) Refuse("number expected");
        P = ptr;
        return value;
    }

    uint32_t Word() {
        if (Left() < 2) Refuse("cut short");
        const auto* q = reinterpret_cast<const unsigned char*>(P);
        P += 2;
        return uint32_t(q[0]) | uint32_t(q[1]) << 8;
    }

    uint32_t DWord() {
        if (Left() < 4) Refuse("cut short");
        const auto* q = reinterpret_cast<const unsigned char*>(P);
        P += 4;
        return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    }

    void Skip(uint64_t bytes) {
        if (bytes > Left()) Refuse("cut short");
        P += bytes;
    }

    void StartList(bool floats) {
        const uint32_t token = Word();
        if (token == (floats ? 7u : 6u)) {
            ListLeft = DWord();
            if (ListLeft == 0) Refuse("empty number list");
            if (uint64_t(ListLeft) * (floats ? FloatSize : 4) > Left()) Refuse("cut short");
        } else if (!floats && token == 3) {
            ListLeft = 1;
        } else {
            Refuse("number expected");
        }
        ListOfFloats = floats;
    }

    Token NextBinary() {
        if (ListLeft > 0) Refuse("a number list is longer than its object");
        if (P == End) return {};
        switch (const uint32_t token = Word()) {
        case 1: { // name
            const uint32_t length = DWord();
            if (length == 0 || length > Left()) Refuse("bad name token");
            const std::string_view text(P, length);
            P += length;
            return {Kind::Name, text};
        }
        case 2: { // string, then its terminating ";" or "," token
            const uint32_t length = DWord();
            Skip(uint64_t(length) + 2);
            return {Kind::String, std::string_view(P - length - 2, length)};
        }
        case 3: // integer
            Skip(4);
            return {Kind::Other, {}};
        case 5: // GUID
            Skip(16);
            return {Kind::Other, {}};
        case 6: // integer list
            Skip(uint64_t(DWord()) * 4);
            return {Kind::Other, {}};
        case 7: // float list
            Skip(uint64_t(DWord()) * FloatSize);
            return {Kind::Other, {}};
        case 0x0a:
            return {Kind::Open, {}};
        case 0x0b:
            return {Kind::Close, {}};
        case 0x13:
        case 0x14:
            return {Kind::Separator, {}};
        case 0x1f:
            return {Kind::Name, "template"};
        default:
            // Parentheses, brackets, angle brackets, dot and the type words
            // of template definitions.
            if ((token >= 0x0c && token <= 0x12) || (token >= 0x28 && token <= 0x34))
                return {Kind::Other, {}};
            Refuse("unknown binary token");
        }
    }
};

// The objects of a file, read from the tokens.
class Reader {
public:
    Reader(std::string_view bytes, Scene& scene) : In(bytes), Out(scene) {}

    void Run() {
        In.ReadHeader();
        bool content = false;
        for (Token t = In.Next(); t.K != Kind::End; t = In.Next()) {
            if (t.K == Kind::Open) {
                SkipBody(); // a reference or a nameless block: nothing to take
            } else if (t.K == Kind::Name) {
                if (t.Text == "Frame") {
                    Frame(-1, 0);
                    content = true;
                } else if (t.Text == "Mesh") {
                    Mesh(-1);
                    content = true;
                } else if (t.Text == "Material") {
                    std::string_view name;
                    const uint32_t material = Material(&name);
                    if (!name.empty()) TopMaterials.emplace(name, material);
                } else {
                    SkipObject(); // templates, animations and the rest
                }
            }
            // Stray separators, braces and binary records are passed over.
        }
        if (!content) Refuse("the file holds no frame or mesh");
        ResolveReferences();
        // A frame's transform may follow its children, so the chains are
        // multiplied out once all is read (parents come before children).
        for (FrameNode& frame : Frames)
            frame.World = MatrixMultiply(frame.Local, frame.Parent < 0 ? MatrixIdentity()
                                                                       : Frames[size_t(frame.Parent)].World);
        for (size_t m = 0; m < Out.Meshes.size(); ++m)
            Out.Meshes[m].World = MeshFrames[m] < 0 ? MatrixIdentity() : Frames[size_t(MeshFrames[m])].World;
    }

private:
    struct FrameNode {
        int Parent;
        Matrix Local = MatrixIdentity();
        Matrix World;
    };
    struct Reference {
        size_t Mesh;
        size_t Slot;
        std::string_view Name;
    };

    Tokenizer In;
    Scene& Out;
    std::vector<FrameNode> Frames;
    std::vector<int> MeshFrames; // per mesh, -1 outside frames
    std::unordered_map<std::string_view, uint32_t> TopMaterials, InlineMaterials; // the first of each name
    std::vector<Reference> References;
    // What the file has asked for so far, against the limits in xfile.h.
    uint64_t Positions = 0, NormalCount = 0, Triangles = 0, ListEntries = 0;

    // Counts n more of a kind of object against its limit.
    static void Tally(uint64_t& total, uint64_t n, uint32_t limit, const char* refusal) {
        total += n;
        if (total > limit) Refuse(refusal);
    }

    // What comes before an object's "{": at most a name and a GUID.
    void Head(std::string_view* name = nullptr) {
        for (int words = 0;; ++words) {
            const Token t = In.Next();
            if (t.K == Kind::Open) return;
            if (words >= 2 || (t.K != Kind::Name && t.K != Kind::Other)) Refuse("opening brace expected");
            if (name && words == 0 && t.K == Kind::Name) *name = t.Text;
        }
    }

    void Close() {
        if (In.Next().K != Kind::Close) Refuse("closing brace expected");
    }

    // An object this reader does not use, its identifier already read.
    void SkipObject() {
        for (;;) {
            const Token t = In.Next();
            if (t.K == Kind::Open) break;
            if (t.K == Kind::End) Refuse("cut short in an object");
            if (t.K == Kind::Close) Refuse("opening brace expected");
        }
        SkipBody();
    }

    // Up to the "}" that closes a body whose "{" was read.
    void SkipBody() {
        for (uint32_t depth = 1; depth > 0;) {
            const Token t = In.Next();
            if (t.K == Kind::End) Refuse("cut short in an object");
            if (t.K == Kind::Open) ++depth;
            if (t.K == Kind::Close) --depth;
        }
    }

    // "{ name }" or "{ name GUID }" after its "{": the name referred to.
    std::string_view ReferenceName() {
        std::string_view name;
        for (;;) {
            const Token t = In.Next();
            if (t.K == Kind::Close) return name;
            if (t.K == Kind::Name && name.empty())
                name = t.Text;
            else if (t.K != Kind::Other && t.K != Kind::Name)
                Refuse("bad reference");
        }
    }

    void Frame(int parent, int depth) {
        if (depth >= MaxFrameDepth) Refuse("frames nested too deeply");
        if (Frames.size() >= MaxFrames) Refuse("more than 16384 frames in the file");
        Head();
        const int self = static_cast<int>(Frames.size());
        Frames.push_back({parent, MatrixIdentity(), Matrix{}});
        for (;;) {
            const Token t = In.Next();
            if (t.K == Kind::End) Refuse("cut short in a frame");
            if (t.K == Kind::Close) break;
            if (t.K == Kind::Open) {
                ReferenceName(); // a mesh placed by reference is not drawn here
            } else if (t.K == Kind::Name) {
                if (t.Text == "Frame") {
                    Frame(self, depth + 1);
                } else if (t.Text == "FrameTransformMatrix") {
                    Head();
                    float m[16];
                    for (float& f : m) f = In.Float();
                    In.OptionalSeparator();
                    Close();
                    std::memcpy(Frames[size_t(self)].Local.m, m, sizeof m);
                } else if (t.Text == "Mesh") {
                    Mesh(self);
                } else {
                    SkipObject();
                }
            }
        }
    }

    void Mesh(int frame) {
        if (Out.Meshes.size() >= MaxMeshes) Refuse("more than 16384 meshes in the file");
        Head();
        MeshData mesh;
        const uint32_t vertices = In.Count(3 * In.FloatBytes());
        Tally(Positions, vertices, MaxVertices, "more than 1048576 vertices in the file");
        mesh.Positions.resize(vertices);
        for (Vector3& p : mesh.Positions) In.Floats(&p.x, 3);

        const uint32_t faces = In.Count(In.IntBytes());
        mesh.FaceStarts.reserve(size_t(std::min(faces, MaxTriangles)) + 1);
        for (uint32_t f = 0; f < faces; ++f) {
            const uint32_t corners = In.Count(In.IntBytes());
            Tally(Triangles, corners >= 3 ? corners - 2 : 1, MaxTriangles,
                  "more than 1048576 faces in the file");
            for (uint32_t c = 0; c < corners; ++c) {
                const uint32_t index = In.Int();
                if (index >= vertices) Refuse("face index past the vertices");
                mesh.Corners.push_back(index);
            }
            In.OptionalSeparator();
            mesh.FaceStarts.push_back(static_cast<uint32_t>(mesh.Corners.size()));
        }

        bool normals = false, texCoords = false, materials = false;
        for (;;) {
            const Token t = In.Next();
            if (t.K == Kind::End) Refuse("cut short in a mesh");
            if (t.K == Kind::Close) break;
            if (t.K == Kind::Open) {
                ReferenceName();
            } else if (t.K == Kind::Name) {
                if (t.Text == "MeshNormals" && !normals) {
                    Normals(mesh);
                    normals = true;
                } else if (t.Text == "MeshTextureCoords" && !texCoords) {
                    TexCoords(mesh);
                    texCoords = true;
                } else if (t.Text == "MeshMaterialList" && !materials) {
                    MaterialList(mesh);
                    materials = true;
                } else if (t.Text == "SkinWeights") {
                    Refuse("skinned meshes are not supported");
                } else {
                    SkipObject();
                }
            }
        }
        Out.Meshes.push_back(std::move(mesh));
        MeshFrames.push_back(frame);
    }

    void Normals(MeshData& mesh) {
        Head();
        const uint32_t count = In.Count(3 * In.FloatBytes());
        Tally(NormalCount, count, MaxNormals, "more than 2097152 normals in the file");
        mesh.Normals.resize(count);
        for (Vector3& n : mesh.Normals) In.Floats(&n.x, 3);
        if (In.Int() != mesh.FaceCount()) Refuse("normal face count differs from the face count");
        mesh.NormalCorners.assign(mesh.Corners.size(), NoNormal);
        for (uint32_t f = 0; f < mesh.FaceCount(); ++f) {
            const uint32_t corners = In.Count(In.IntBytes());
            const uint32_t start = mesh.FaceStarts[f], size = mesh.FaceStarts[f + 1] - start;
            for (uint32_t c = 0; c < corners; ++c) {
                const uint32_t index = In.Int();
                if (index >= count) Refuse("normal index past the normals");
                if (c < size) mesh.NormalCorners[start + c] = index;
            }
            In.OptionalSeparator();
        }
        Close();
    }

    void TexCoords(MeshData& mesh) {
        Head();
        const uint32_t count = In.Count(2 * In.FloatBytes());
        if (count != mesh.Positions.size()) Refuse("texture coordinate count differs from the vertex count");
        mesh.TexCoords.resize(count);
        for (auto& uv : mesh.TexCoords) In.Floats(uv.data(), 2);
        Close();
    }

    void MaterialList(MeshData& mesh) {
        Head();
        In.Int(); // the number of materials, which the list itself shows
        const uint32_t indices = In.Count(In.IntBytes());
        if (indices != mesh.FaceCount() && indices != 1)
            Refuse("material index count differs from the face count");
        mesh.FaceMaterials.resize(indices);
        for (uint32_t& index : mesh.FaceMaterials) index = In.Int();
        // One index stands for every face.
        mesh.FaceMaterials.resize(mesh.FaceCount(), indices == 1 ? mesh.FaceMaterials[0] : 0);

        for (;;) {
            const Token t = In.Next();
            if (t.K == Kind::End) Refuse("cut short in a material list");
            if (t.K == Kind::Close) break;
            if (t.K == Kind::Open) {
                Tally(ListEntries, 1, MaxMaterials, "more than 16384 material list entries in the file");
                References.push_back({Out.Meshes.size(), mesh.Materials.size(), ReferenceName()});
                mesh.Materials.push_back(0);
            } else if (t.K == Kind::Name && t.Text == "Material") {
                Tally(ListEntries, 1, MaxMaterials, "more than 16384 material list entries in the file");
                std::string_view name;
                mesh.Materials.push_back(Material(&name));
                if (!name.empty()) InlineMaterials.emplace(name, mesh.Materials.back());
            } else if (t.K == Kind::Name) {
                SkipObject();
            }
        }
        for (const uint32_t index : mesh.FaceMaterials)
            if (index >= mesh.Materials.size())
                Refuse(mesh.Materials.empty() ? "faces name materials the list does not hold"
                                              : "a face names a material past the material list");
    }

    uint32_t Material(std::string_view* name) {
        if (Out.Materials.size() >= MaxMaterials) Refuse("more than 16384 materials in the file");
        Head(name);
        XMaterial material;
        float colour[4], power;
        In.Floats(colour, 4);
        material.MatD3D.Diffuse = {colour[0], colour[1], colour[2], colour[3]};
        In.Floats(&power, 1);
        material.MatD3D.Power = power;
        In.Floats(colour, 3);
        material.MatD3D.Specular = {colour[0], colour[1], colour[2], 1.0f};
        In.Floats(colour, 3);
        material.MatD3D.Emissive = {colour[0], colour[1], colour[2], 1.0f};
        for (;;) {
            const Token t = In.Next();
            if (t.K == Kind::End) Refuse("cut short in a material");
            if (t.K == Kind::Close) break;
            if (t.K == Kind::Open) {
                ReferenceName();
            } else if (t.K == Kind::Name) {
                if ((t.Text == "TextureFilename" || t.Text == "TextureFileName") && !material.HasTexture) {
                    Head();
                    material.TextureFilename = TextureName(In.String());
                    material.HasTexture = !material.TextureFilename.empty();
                    Close();
                } else {
                    SkipObject();
                }
            }
        }
        Out.Materials.push_back(std::move(material));
        return static_cast<uint32_t>(Out.Materials.size() - 1);
    }

    // Writers that escape backslashes as in C give "a\\b.bmp" for "a\b.bmp";
    // a run of backslashes is one separator.
    static std::string TextureName(std::string_view written) {
        std::string name;
        name.reserve(written.size());
        for (const char c : written)
            if (c != '\\' || name.empty() || name.back() != '\\') name.push_back(c);
        return name;
    }

    // A reference names a material defined at the top of the file or, failing
    // that, one defined inside a material list.
    void ResolveReferences() {
        for (const Reference& r : References) {
            auto found = TopMaterials.find(r.Name);
            if (found == TopMaterials.end()) {
                found = InlineMaterials.find(r.Name);
                if (found == InlineMaterials.end())
                    Refuse("a material list names a material the file does not define");
            }
            Out.Meshes[r.Mesh].Materials[r.Slot] = found->second;
        }
    }
};

} // namespace

bool ReadXFile(std::string_view bytes, Scene& scene, std::string& why) {
    scene = Scene{};
    why.clear();
    try {
        Reader(bytes, scene).Run();
        return true;
    } catch (const Refused& refused) {
        why = refused.Reason;
        scene = Scene{};
        return false;
    }
}

} // namespace gfx::xfile

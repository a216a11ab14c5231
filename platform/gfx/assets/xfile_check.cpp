// The .x safety check: a parser that follows assimp's X reader step by step
// and refuses, instead of trusting, whatever that reader would mishandle.
#include "platform/gfx/assets/xfile_check.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace gfx::xfile {

namespace {

// Frame() refuses at depth 64 and top-level frames are depth 0, so frames can nest 64 levels
// (depths 0 to 63) and the recursion is bounded.
constexpr int MaxFrameDepth = 64;
// Counted separately for each mesh: the ninth MeshTextureCoords or the ninth MeshVertexColors in
// one mesh is refused.
constexpr uint32_t MaxSets = 8; // texture coordinate and colour sets the reader keeps

// Thrown by Refuse from any depth of the walk and caught only in CheckXFile, so the first problem
// found ends the whole check and its text becomes the reason.
struct Refused {
    std::string Reason;
};

// Makes one forward pass over the bytes: P only moves ahead. ReadHeader must run first because
// Token, Int and Float read Binary and FloatSize. ListLeft carries a partly read binary number
// list from one Int or Float call to the next.
class Walker {
public:
    Walker(const char* data, size_t size) : P(data), End(data + size) {}

    // The loop ends on an empty token, which Token returns only at the end of the data. A stray
    // "}" at the top level is stepped over.
    Layout Run() {
        ReadHeader();
        for (;;) {
            const std::string name = Token();
            if (name.empty()) break;
            if (name == "template")
                Template();
            else if (name == "Frame")
                Frame(0);
            else if (name == "Mesh") {
                // Only meshes outside any frame are counted here; Frame reads the meshes inside
                // frames without counting them.
                ++Result.TopLevelMeshes;
                Mesh();
            } else if (name == "AnimTicksPerSecond") {
                Head();
                Int();
                ClosingBrace();
            } else if (name == "AnimationSet")
                AnimationSet();
            else if (name == "Material")
                Material();
            else if (name != "}")
                Unknown();
        }
        return Result;
    }

private:
    const char* P;
    const char* End;
    bool Binary = false;
    uint32_t FloatSize = 4;
    // One binary int or float list token holds many numbers, and Int and Float each take one.
    // Token refuses while this is non-zero, so a list cannot run on into the next object.
    uint32_t ListLeft = 0; // numbers left in the current binary list
    bool ListOfFloats = false;
    Layout Result;

    [[noreturn]] static void Refuse(const char* why) { throw Refused{why}; }

    // Zero, not a wrapped size, once P has stepped past End, which Float and Real can do before
    // they refuse.
    size_t Left() const { return P < End ? size_t(End - P) : 0; }

    // The 16-byte header is "xof ", four bytes that are not checked, the format at offset 8 and
    // the float size at offset 12, as in "xof 0303txt 0032".
    void ReadHeader() {
        if (Left() < 16 || std::memcmp(P, "xof ", 4) != 0) Refuse("not a .x file");
        const std::string format(P + 8, 4);
        if (format == "txt ")
            Binary = false;
        else if (format == "bin ")
            Binary = true;
        else if (format == "tzip" || format == "bzip")
            Refuse("compressed .x files are not supported");
        else
            Refuse("unknown .x format");
        const std::string floats(P + 12, 4);
        if (floats == "0032")
            FloatSize = 4;
        else if (floats == "0064")
            FloatSize = 8;
        else
            Refuse("unknown float size");
        P += 16;
        // In text files the rest of the header line is stepped over.
        if (!Binary) SkipLine();
    }

    void SkipLine() {
        while (P < End) {
            const char c = *P++;
            if (c == '\n' || c == '\r') return;
        }
    }

    // Loops so that whitespace after a comment, and further comment lines, are skipped too. P[1]
    // may be the zero byte that the caller must place after the data.
    void SkipSpace() {
        for (;;) {
            while (P < End && std::isspace(static_cast<unsigned char>(*P))) ++P;
            if (P >= End) return;
            if ((P[0] == '/' && P[1] == '/') || P[0] == '#')
                SkipLine();
            else
                return;
        }
    }

    // Little-endian: the bytes 0x1f 0x00 give 0x1f.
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

    // Takes 64 bits so that len + 2 or count * 8 cannot wrap before it is compared with the bytes
    // left.
    void Skip(uint64_t bytes) {
        if (bytes > Left()) Refuse("cut short");
        P += bytes;
    }

    // In text, a token is a run of non-space characters that stops before ; } { or ,. Each of
    // those characters alone is a one-character token, so "Mesh{" gives "Mesh" and then "{". In
    // binary, a token is a 16-bit code followed by its data.
    std::string Token() {
        if (!Binary) {
            SkipSpace();
            std::string s;
            while (P < End && !std::isspace(static_cast<unsigned char>(*P))) {
                if (*P == ';' || *P == '}' || *P == '{' || *P == ',') {
                    if (s.empty()) s.push_back(*P++);
                    break;
                }
                s.push_back(*P++);
            }
            return s;
        }
        if (ListLeft > 0) Refuse("a number list is longer than its object");
        if (Left() == 0) return {};
        const uint32_t tok = Word();
        switch (tok) {
        // A zero-length name is refused because the empty string means end of data to every
        // caller.
        case 1: {
            const uint32_t len = DWord();
            if (len == 0 || len > Left()) Refuse("bad name token");
            std::string s(P, len);
            P += len;
            return s;
        }
        // The length is followed by the text and two more bytes, and all of them are skipped. With
        // a length of 5, seven bytes are skipped and the five text bytes just behind them are
        // returned.
        case 2: {
            const uint32_t len = DWord();
            Skip(uint64_t(len) + 2);
            return std::string(P - len - 2, len);
        }
        // The value of an integer, GUID or list token is skipped, and a placeholder is returned in
        // its place.
        case 3:
            Skip(4);
            return "<integer>";
        case 5:
            Skip(16);
            return "<guid>";
        case 6:
            Skip(uint64_t(DWord()) * 4);
            return "<int_list>";
        case 7:
            Skip(uint64_t(DWord()) * FloatSize);
            return "<flt_list>";
        case 0x0a:
            return "{";
        case 0x0b:
            return "}";
        case 0x0c:
            return "(";
        case 0x0d:
            return ")";
        case 0x0e:
            return "[";
        case 0x0f:
            return "]";
        case 0x10:
            return "<";
        case 0x11:
            return ">";
        case 0x12:
            return ".";
        case 0x13:
            return ",";
        case 0x14:
            return ";";
        case 0x1f:
            return "template";
        default:
            // Any code in this range is returned as "<type>"; any other code not listed above is
            // refused.
            if (tok >= 0x28 && tok <= 0x34) return "<type>";
            Refuse("unknown binary token");
        }
    }

    // Binary data has no separators, so only text requires a "," or ";" here.
    void Separator() {
        if (Binary) return;
        const std::string t = Token();
        if (t != "," && t != ";") Refuse("separator expected");
    }

    // Looks at the byte directly, without calling Token, so that a word that follows is not
    // consumed when no separator is there.
    void OptionalSeparator() {
        if (Binary) return;
        SkipSpace();
        if (P < End && (*P == ';' || *P == ',')) ++P;
    }

    void ClosingBrace() {
        if (Token() != "}") Refuse("closing brace expected");
    }

    void Semicolon() {
        if (!Binary && Token() != ";") Refuse("semicolon expected");
    }

    // Takes either "{" or one token (the object's name) and then "{". The second Token() runs only
    // when the first token was not a brace.
    void Head() {
        const std::string t = Token();
        if (t != "{" && Token() != "{") Refuse("opening brace expected");
    }

    // Numbers.

    void StartList(bool floats) {
        // A float list token or an int list token starts a list of its count. A single integer
        // token is taken as a list of one when an integer is wanted. Refusing an empty list keeps
        // the decrement in Int and Float from going below zero.
        const uint32_t tok = Word();
        if (floats ? tok == 7 : tok == 6) {
            ListLeft = DWord();
            if (ListLeft == 0) Refuse("empty number list");
        } else if (!floats && tok == 3) {
            ListLeft = 1;
        } else {
            Refuse("number expected");
        }
        ListOfFloats = floats;
    }

    // The text form reads an optional minus sign and decimal digits, then requires a separator.
    // The value builds up in 32 bits, and a negative value wraps, so "-1" gives 0xFFFFFFFF and
    // fails every later index check.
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
        bool negative = false;
        // When P is at End this reads the zero byte that must follow the data.
        if (*P == '-') {
            negative = true;
            ++P;
        }
        if (!std::isdigit(static_cast<unsigned char>(*P))) Refuse("number expected");
        uint32_t number = 0;
        while (P < End && std::isdigit(static_cast<unsigned char>(*P)))
            number = number * 10 + uint32_t(*P++ - '0');
        Separator();
        return negative ? uint32_t(0) - number : number;
    }

    // The value is never converted, only stepped over. The checks are on the shape of the number
    // and on the separator after it.
    void Float() {
        if (Binary) {
            if (ListLeft == 0)
                StartList(true);
            else if (!ListOfFloats)
                Refuse("float expected, integer found");
            --ListLeft;
            Skip(FloatSize);
            return;
        }
        SkipSpace();
        if (Left() >= 9 && std::strncmp(P, "-1.#IND00", 9) == 0) {
            P += 9;
        } else if (Left() >= 8 && std::strncmp(P, "1.#IND00", 8) == 0) {
            P += 9; // the reader steps over one character more here
            // When exactly eight bytes are left, the nine-byte step lands one byte past End and is
            // refused here.
            if (P > End) Refuse("cut short");
        } else if (Left() >= 8 && std::strncmp(P, "1.#QNAN0", 8) == 0) {
            P += 8;
        } else {
            Real();
        }
        Separator();
    }

    // Only ASCII digits count, whatever the locale's isdigit would say.
    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    // The characters assimp's real-number parser takes (commas as decimal
    // points included): sign, "nan", "inf[inity]" or digits, fraction, exponent.
    void Real() {
        // Reads past the last digit up to the zero byte after the data, which stops every loop
        // below.
        if (*P == '-' || *P == '+') ++P;
        if (Left() >= 3 && strncasecmp(P, "nan", 3) == 0) {
            P += 3;
            return;
        }
        if (Left() >= 3 && strncasecmp(P, "inf", 3) == 0) {
            P += 3;
            if (Left() >= 5 && strncasecmp(P, "inity", 5) == 0) P += 5;
            return;
        }
        // A leading point counts only when a digit follows it, so ".5" and ",5" are numbers and
        // "." is not. A comma here is read as a decimal point, so "1,5" is a single number.
        const bool point = (P[0] == '.' || P[0] == ',') && Digit(P[1]);
        if (!Digit(P[0]) && !point) Refuse("number expected");
        if (P[0] != '.' && P[0] != ',')
            while (Digit(*P)) ++P;
        if ((P[0] == '.' || P[0] == ',') && Digit(P[1])) {
            ++P;
            while (Digit(*P)) ++P;
        }
        if (*P == 'e' || *P == 'E') {
            ++P;
            if (*P == '-' || *P == '+') ++P;
            while (Digit(*P)) ++P;
        }
        // The "inf" or "nan" checks above can leave P past End after the sign was stepped over.
        if (P > End) Refuse("cut short");
    }

    // n floats, each with its own separator, then one optional separator that ends the vector:
    // "1;2;3;," reads three floats with ";" and then the ",".
    void Vector(int n) {
        for (int i = 0; i < n; ++i) Float();
        OptionalSeparator();
    }

    // A count of elements of at least minBytes each in the file.
    uint32_t Count(uint32_t minBytes) {
        const uint32_t n = Int();
        if (uint64_t(n) * minBytes > Left()) Refuse("count larger than the file");
        return n;
    }

    // The fewest bytes a number can take: a digit plus its separator in text, or one 4-byte
    // element (or one FloatSize float) of a binary list.
    uint32_t NumberBytes() const { return Binary ? 4 : 2; }
    uint32_t FloatBytes() const { return Binary ? FloatSize : 2; }

    // Objects, as the reader dispatches them.

    void Unknown() {
        for (;;) {
            const std::string t = Token();
            if (t.empty()) Refuse("cut short in an object");
            if (t == "{") break;
        }
        for (uint32_t depth = 1; depth > 0;) {
            const std::string t = Token();
            if (t.empty()) Refuse("cut short in an object");
            if (t == "{")
                ++depth;
            else if (t == "}")
                --depth;
        }
    }

    // Skips everything up to the first "}" after the GUID.
    void Template() {
        Head();
        Token(); // its GUID
        for (;;) {
            const std::string t = Token();
            if (t == "}") break;
            if (t.empty()) Refuse("cut short in a template");
        }
    }

    void Frame(int depth) {
        if (depth >= MaxFrameDepth) Refuse("frames nested too deeply");
        Head();
        // Only depth-0 frames are counted; nested frames recurse with depth + 1.
        if (depth == 0) ++Result.TopLevelFrames;
        for (;;) {
            const std::string t = Token();
            if (t.empty()) Refuse("cut short in a frame");
            if (t == "}") break;
            if (t == "Frame")
                Frame(depth + 1);
            else if (t == "FrameTransformMatrix") {
                Head();
                for (int i = 0; i < 16; ++i) Float();
                Semicolon();
                ClosingBrace();
            } else if (t == "Mesh")
                Mesh();
            else
                Unknown();
        }
    }

    // Vertex and face counts are checked against the bytes left. Every face index must be below
    // the vertex count, so an index equal to the count is refused.
    void Mesh() {
        Head();
        const uint32_t vertices = Count(3 * FloatBytes());
        for (uint32_t i = 0; i < vertices; ++i) Vector(3);
        const uint32_t faces = Count(NumberBytes());
        for (uint32_t f = 0; f < faces; ++f) {
            const uint32_t corners = Count(NumberBytes());
            for (uint32_t c = 0; c < corners; ++c)
                if (Int() >= vertices) Refuse("face index past the vertices");
            OptionalSeparator();
        }
        // Reset for each mesh, so the set limits apply to each mesh and not to the whole file.
        uint32_t texSets = 0, colorSets = 0;
        for (;;) {
            const std::string t = Token();
            if (t.empty()) Refuse("cut short in a mesh");
            if (t == "}") break;
            if (t == "MeshNormals")
                Normals(faces);
            else if (t == "MeshTextureCoords") {
                Head();
                if (++texSets > MaxSets) Refuse("too many texture coordinate sets");
                const uint32_t n = Count(2 * FloatBytes());
                if (n != vertices) Refuse("texture coordinate count differs from the vertex count");
                for (uint32_t i = 0; i < n; ++i) Vector(2);
                ClosingBrace();
            } else if (t == "MeshVertexColors") {
                Head();
                if (++colorSets > MaxSets) Refuse("too many colour sets");
                // Each entry is a vertex index followed by four floats.
                const uint32_t n = Count(NumberBytes() + 4 * FloatBytes());
                if (n != vertices) Refuse("colour count differs from the vertex count");
                for (uint32_t i = 0; i < n; ++i) {
                    if (Int() >= vertices) Refuse("colour index past the vertices");
                    Vector(4);
                    OptionalSeparator();
                }
                ClosingBrace();
            } else if (t == "MeshMaterialList") {
                MaterialList(faces);
            } else if (t == "XSkinMeshHeader") {
                Head();
                Int();
                Int();
                Int();
                ClosingBrace();
            } else if (t == "SkinWeights") {
                Refuse("skinned meshes are not supported");
            } else {
                Unknown(); // VertexDuplicationIndices and others
            }
        }
    }

    // The normal face count must equal the mesh's face count. Count is not needed for it because
    // the face count was already checked against the bytes left.
    void Normals(uint32_t positionFaces) {
        Head();
        const uint32_t normals = Count(3 * FloatBytes());
        for (uint32_t i = 0; i < normals; ++i) Vector(3);
        const uint32_t faces = Int();
        if (faces != positionFaces) Refuse("normal face count differs from the face count");
        for (uint32_t f = 0; f < faces; ++f) {
            const uint32_t corners = Count(NumberBytes());
            for (uint32_t c = 0; c < corners; ++c)
                if (Int() >= normals) Refuse("normal index past the normals");
            OptionalSeparator();
        }
        ClosingBrace();
    }

    void MaterialList(uint32_t faces) {
        Head();
        Int(); // the material count, which the reader does not use
        const uint32_t indices = Count(NumberBytes());
        // One index may stand for every face; otherwise there must be exactly one index per face.
        if (indices != faces && indices != 1) Refuse("material index count differs from the face count");
        for (uint32_t i = 0; i < indices; ++i) Int();
        // In text, a ";" directly after the last index is taken here, before the loop reads child
        // tokens.
        if (!Binary && P < End && *P == ';') ++P;
        uint32_t materials = 0;
        for (;;) {
            const std::string t = Token();
            if (t.empty()) Refuse("cut short in a material list");
            if (t == "}") break;
            // A material by reference is written "{", a name, "}".
            if (t == "{") {
                Token();
                ClosingBrace();
                ++materials;
            } else if (t == "Material") {
                Material();
                ++materials;
            } else if (t != ";") {
                Unknown();
            }
        }
        // Faces that have indices but whose list holds no material, neither inline nor by
        // reference, are refused.
        if (indices > 0 && faces > 0 && materials == 0) Refuse("faces name materials the list does not hold");
    }

    void Material() {
        Head();
        // The face colour (four floats), the power (one), then the specular and emissive colours
        // (three each).
        Vector(4);
        Float();
        Vector(3);
        Vector(3);
        for (;;) {
            const std::string t = Token();
            if (t.empty()) Refuse("cut short in a material");
            if (t == "}") break;
            if (t == "TextureFilename" || t == "TextureFileName" || t == "NormalmapFilename" ||
                t == "NormalmapFileName") {
                Head();
                String();
                ClosingBrace();
            } else {
                Unknown();
            }
        }
    }

    // In binary, the string is one token. In text, it runs from a quotation mark to the next one
    // with no escapes, and a ";" must follow at once.
    void String() {
        if (Binary) {
            Token();
            return;
        }
        SkipSpace();
        if (P >= End || *P != '"') Refuse("quotation mark expected");
        ++P;
        while (P < End && *P != '"') ++P;
        // P >= End - 1 also refuses a closing quotation mark that is the data's last byte, which
        // leaves no room for the ";".
        if (P >= End - 1 || P[1] != ';') Refuse("string not closed by a quotation mark and semicolon");
        P += 2;
    }

    void AnimationSet() {
        Head();
        for (;;) {
            const std::string t = Token();
            if (t.empty()) Refuse("cut short in an animation set");
            if (t == "}") break;
            if (t == "Animation")
                Animation();
            else
                Unknown();
        }
    }

    void Animation() {
        Head();
        for (;;) {
            const std::string t = Token();
            if (t.empty()) Refuse("cut short in an animation");
            if (t == "}") break;
            if (t == "AnimationKey")
                AnimationKey();
            else if (t == "{") {
                Token();
                ClosingBrace();
            } else {
                Unknown(); // AnimationOptions and others
            }
        }
    }

    // Type 0 keys hold 4 floats, types 1 and 2 hold 3, and types 3 and 4 hold 16; other types are
    // refused. Each key is a time, a float count, the floats, a terminator that depends on the
    // type, and a separator.
    void AnimationKey() {
        Head();
        const uint32_t type = Int();
        const uint32_t keys = Count(NumberBytes());
        for (uint32_t k = 0; k < keys; ++k) {
            Int(); // time
            const uint32_t n = Int();
            if ((type == 0 && n != 4) || ((type == 1 || type == 2) && n != 3) ||
                ((type == 3 || type == 4) && n != 16))
                Refuse("bad animation key");
            if (type > 4) Refuse("unknown animation key type");
            for (uint32_t i = 0; i < n; ++i) Float();
            if (type != 1 && type != 2)
                Semicolon();
            else
                OptionalSeparator(); // a vector reads one more optional separator
            Separator();
        }
        ClosingBrace();
    }
};

} // namespace

// layout and reason are reset first, so a refusal leaves zero counts, and layout is filled only
// when the whole walk succeeds.
bool CheckXFile(const char* data, size_t size, Layout& layout, std::string& reason) {
    layout = Layout{};
    reason.clear();
    try {
        Walker walker(data, size);
        layout = walker.Run();
        return true;
    } catch (const Refused& refused) {
        reason = refused.Reason;
        return false;
    }
}

// Each '"' toggles quoting, with no escapes, so a comma inside a quoted string stays as it is.
// "1,5" becomes "1, 5", while the quoted "a,b" is unchanged. The reserve of an eighth extra is a
// first guess; out grows if there are more commas.
void SpaceOutCommas(std::vector<char>& text) {
    std::vector<char> out;
    out.reserve(text.size() + text.size() / 8);
    bool quoted = false;
    for (char c : text) {
        out.push_back(c);
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            out.push_back(' ');
    }
    text.swap(out);
}

} // namespace gfx::xfile

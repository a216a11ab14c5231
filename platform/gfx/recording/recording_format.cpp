// The readable forms of recorded calls: names of kinds, states, values,
// formats and results.
#include "platform/gfx/recording/recording_device.h"

#include <cstdio>

namespace gfx {

namespace {

// Lower-case hex with no padding, so 255 prints as "0xff" and 0 as "0x0"; used for flag and usage
// words whose width carries no meaning.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// Always eight hex digits so every channel shows, e.g. opaque black prints as "0xff000000",
// matching the Clear example in the header.
std::string Color(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// %g gives at most six significant digits and drops trailing zeros, so 1.0f prints as "1", 1.5f as
// "1.5" and 0.1f as "0.1" rather than its full binary expansion.
std::string Num(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
    return buf;
}

// Float arguments are stored in CallRecord::Args as their raw bits; memcpy turns them back into a
// float without breaking aliasing rules, e.g. the bits of 1.5f print as "1.5".
std::string BitsAsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return Num(f);
}

// Resource ids start at 1, so 0 stands for no resource and prints as "null"; any other id prints
// as "#n", e.g. 3 gives "#3".
std::string Id(uint32_t id) {
    if (id == 0) return "null";
    std::string out = "#";
    out += std::to_string(id);
    return out;
}

// Returns nullptr for any value outside the listed states, including values cast from an unknown
// uint32_t, so callers pass the result through NamedOr to fall back to the decimal number.
const char* RenderStateName(uint32_t s) {
    switch (static_cast<RenderState>(s)) {
    case RenderState::ZEnable:
        return "ZEnable";
    case RenderState::FillMode:
        return "FillMode";
    case RenderState::ShadeMode:
        return "ShadeMode";
    case RenderState::ZWriteEnable:
        return "ZWriteEnable";
    case RenderState::AlphaTestEnable:
        return "AlphaTestEnable";
    case RenderState::SrcBlend:
        return "SrcBlend";
    case RenderState::DestBlend:
        return "DestBlend";
    case RenderState::CullMode:
        return "CullMode";
    case RenderState::ZFunc:
        return "ZFunc";
    case RenderState::AlphaRef:
        return "AlphaRef";
    case RenderState::AlphaFunc:
        return "AlphaFunc";
    case RenderState::DitherEnable:
        return "DitherEnable";
    case RenderState::AlphaBlendEnable:
        return "AlphaBlendEnable";
    case RenderState::SpecularEnable:
        return "SpecularEnable";
    case RenderState::FogEnable:
        return "FogEnable";
    case RenderState::TextureFactor:
        return "TextureFactor";
    case RenderState::Lighting:
        return "Lighting";
    case RenderState::Ambient:
        return "Ambient";
    case RenderState::ColorVertex:
        return "ColorVertex";
    case RenderState::LocalViewer:
        return "LocalViewer";
    case RenderState::NormalizeNormals:
        return "NormalizeNormals";
    case RenderState::DiffuseMaterialSource:
        return "DiffuseMaterialSource";
    case RenderState::SpecularMaterialSource:
        return "SpecularMaterialSource";
    case RenderState::AmbientMaterialSource:
        return "AmbientMaterialSource";
    case RenderState::EmissiveMaterialSource:
        return "EmissiveMaterialSource";
    case RenderState::PointSize:
        return "PointSize";
    case RenderState::PointSizeMin:
        return "PointSizeMin";
    case RenderState::PointSpriteEnable:
        return "PointSpriteEnable";
    case RenderState::PointScaleEnable:
        return "PointScaleEnable";
    case RenderState::PointScaleA:
        return "PointScaleA";
    case RenderState::PointScaleB:
        return "PointScaleB";
    case RenderState::PointScaleC:
        return "PointScaleC";
    case RenderState::PointSizeMax:
        return "PointSizeMax";
    }
    return nullptr;
}

// The blend values are 1-based, so v is shifted down by one to index the table; 0 and anything
// above 11 yield nullptr and print as a number.
const char* BlendName(uint32_t v) {
    static const char* const names[] = {"Zero",      "One",          "SrcColor",   "InvSrcColor",
                                        "SrcAlpha",  "InvSrcAlpha",  "DestAlpha",  "InvDestAlpha",
                                        "DestColor", "InvDestColor", "SrcAlphaSat"};
    return v >= 1 && v <= 11 ? names[v - 1] : nullptr;
}

// Comparison functions run 1 to 8; e.g. v = 4 picks names[3], "LessEqual".
const char* CmpName(uint32_t v) {
    static const char* const names[] = {"Never",   "Less",     "Equal",        "LessEqual",
                                        "Greater", "NotEqual", "GreaterEqual", "Always"};
    return v >= 1 && v <= 8 ? names[v - 1] : nullptr;
}

const char* FillName(uint32_t v) {
    static const char* const names[] = {"Point", "Wireframe", "Solid"};
    return v >= 1 && v <= 3 ? names[v - 1] : nullptr;
}

const char* ShadeName(uint32_t v) {
    static const char* const names[] = {"Flat", "Gouraud"};
    return v >= 1 && v <= 2 ? names[v - 1] : nullptr;
}

const char* CullName(uint32_t v) {
    static const char* const names[] = {"None", "CW", "CCW"};
    return v >= 1 && v <= 3 ? names[v - 1] : nullptr;
}

// Unlike the blend and compare tables, material sources start at 0, so v indexes the table
// directly: 0 is "Material", 2 is "Color2", 3 and up have no name.
const char* MaterialSourceName(uint32_t v) {
    static const char* const names[] = {"Material", "Color1", "Color2"};
    return v <= 2 ? names[v] : nullptr;
}

// The common fallback: a known value prints by name, an unknown one in decimal, so a string never
// loses the raw value.
std::string NamedOr(const char* name, uint32_t v) {
    return name ? name : std::to_string(v);
}

// Chooses how a render state's value is shown: enumerated states by name, colour states as
// eight-digit hex, point-size and scale states as the float their bits hold, and every other state
// (booleans, counts, AlphaRef) in decimal.
std::string RenderStateValue(uint32_t s, uint32_t v) {
    switch (static_cast<RenderState>(s)) {
    case RenderState::FillMode:
        return NamedOr(FillName(v), v);
    case RenderState::ShadeMode:
        return NamedOr(ShadeName(v), v);
    case RenderState::SrcBlend:
    case RenderState::DestBlend:
        return NamedOr(BlendName(v), v);
    case RenderState::CullMode:
        return NamedOr(CullName(v), v);
    case RenderState::ZFunc:
    case RenderState::AlphaFunc:
        return NamedOr(CmpName(v), v);
    case RenderState::DiffuseMaterialSource:
    case RenderState::SpecularMaterialSource:
    case RenderState::AmbientMaterialSource:
    case RenderState::EmissiveMaterialSource:
        return NamedOr(MaterialSourceName(v), v);
    case RenderState::TextureFactor:
    case RenderState::Ambient:
        return Color(v);
    case RenderState::PointSize:
    case RenderState::PointSizeMin:
    case RenderState::PointSizeMax:
    case RenderState::PointScaleA:
    case RenderState::PointScaleB:
    case RenderState::PointScaleC:
        return BitsAsFloat(v);
    default:
        return std::to_string(v);
    }
}

// Same contract as RenderStateName: nullptr for any stage state not listed, which the caller turns
// into a decimal number.
const char* StageStateName(uint32_t t) {
    switch (static_cast<TextureStageState>(t)) {
    case TextureStageState::ColorOp:
        return "ColorOp";
    case TextureStageState::ColorArg1:
        return "ColorArg1";
    case TextureStageState::ColorArg2:
        return "ColorArg2";
    case TextureStageState::AlphaOp:
        return "AlphaOp";
    case TextureStageState::AlphaArg1:
        return "AlphaArg1";
    case TextureStageState::AlphaArg2:
        return "AlphaArg2";
    case TextureStageState::TexCoordIndex:
        return "TexCoordIndex";
    case TextureStageState::AddressU:
        return "AddressU";
    case TextureStageState::AddressV:
        return "AddressV";
    case TextureStageState::BorderColor:
        return "BorderColor";
    case TextureStageState::MagFilter:
        return "MagFilter";
    case TextureStageState::MinFilter:
        return "MinFilter";
    case TextureStageState::MipFilter:
        return "MipFilter";
    }
    return nullptr;
}

// Gives a texture stage state's value its readable form; any state not handled here falls through
// to decimal.
std::string StageStateValue(uint32_t t, uint32_t v) {
    switch (static_cast<TextureStageState>(t)) {
    case TextureStageState::ColorOp:
    case TextureStageState::AlphaOp: {
        static const char* const names[] = {"Disable",    "SelectArg1", "SelectArg2", "Modulate",
                                            "Modulate2X", "Modulate4X", "Add"};
        // Operations are 1-based, so 2 prints "SelectArg1", as in the header's
        // SetTextureStageState example.
        return NamedOr(v >= 1 && v <= 7 ? names[v - 1] : nullptr, v);
    }
    case TextureStageState::ColorArg1:
    case TextureStageState::ColorArg2:
    case TextureStageState::AlphaArg1:
    case TextureStageState::AlphaArg2: {
        static const char* const names[] = {"Diffuse", "Current", "Texture", "TFactor"};
        // Arguments are 0-based: 0 is "Diffuse", 2 is "Texture"; 4 and above print in decimal.
        return NamedOr(v <= 3 ? names[v] : nullptr, v);
    }
    // The value packs a generation mode in the upper 16 bits and a coordinate set index in the
    // lower 16; the two parts are split and printed separately.
    case TextureStageState::TexCoordIndex: {
        const uint32_t mode = v & 0xFFFF0000u;
        const std::string index = std::to_string(v & 0xFFFFu);
        // Pass-through prints only the index, e.g. "2"; a known generation mode prints as
        // "Mode|index", e.g. "CameraSpaceNormal|1"; an unknown mode prints the whole value in hex
        // so neither part is lost.
        switch (mode) {
        case TSS_TCI_PASSTHRU:
            return index;
        case TSS_TCI_CAMERASPACENORMAL:
            return "CameraSpaceNormal|" + index;
        case TSS_TCI_CAMERASPACEPOSITION:
            return "CameraSpacePosition|" + index;
        case TSS_TCI_CAMERASPACEREFLECTIONVECTOR:
            return "CameraSpaceReflectionVector|" + index;
        default:
            return Hex(v);
        }
    }
    case TextureStageState::AddressU:
    case TextureStageState::AddressV: {
        static const char* const names[] = {"Wrap", "Mirror", "Clamp", "Border"};
        return NamedOr(v >= 1 && v <= 4 ? names[v - 1] : nullptr, v);
    }
    case TextureStageState::BorderColor:
        return Color(v);
    case TextureStageState::MagFilter:
    case TextureStageState::MinFilter:
    case TextureStageState::MipFilter: {
        static const char* const names[] = {"None", "Point", "Linear"};
        // Filters are 0-based with "None" first; 3 and above print in decimal.
        return NamedOr(v <= 2 ? names[v] : nullptr, v);
    }
    }
    return std::to_string(v);
}

// Covers surface, depth and index formats alike, since CreateTexture and CreateIndexBuffer both
// print their format through it; unknown values return nullptr.
const char* FormatName(uint32_t f) {
    switch (static_cast<Format>(f)) {
    case Format::Unknown:
        return "Unknown";
    case Format::R8G8B8:
        return "R8G8B8";
    case Format::A8R8G8B8:
        return "A8R8G8B8";
    case Format::X8R8G8B8:
        return "X8R8G8B8";
    case Format::R5G6B5:
        return "R5G6B5";
    case Format::X1R5G5B5:
        return "X1R5G5B5";
    case Format::A1R5G5B5:
        return "A1R5G5B5";
    case Format::A4R4G4B4:
        return "A4R4G4B4";
    case Format::D16Lockable:
        return "D16Lockable";
    case Format::D32:
        return "D32";
    case Format::D24S8:
        return "D24S8";
    case Format::D24X8:
        return "D24X8";
    case Format::D16:
        return "D16";
    case Format::Index16:
        return "Index16";
    case Format::Index32:
        return "Index32";
    }
    return nullptr;
}

// Pools are 0-based, so 1 gives "Managed", as in the header's CreateTexture example.
std::string PoolName(uint32_t p) {
    static const char* const names[] = {"Default", "Managed", "SystemMem", "Scratch"};
    return NamedOr(p <= 3 ? names[p] : nullptr, p);
}

// Primitive types are 1-based; 5 gives "TriangleStrip", while 0 or anything above 6 prints as a
// number.
std::string PrimitiveName(uint32_t t) {
    static const char* const names[] = {"PointList",    "LineList",      "LineStrip",
                                        "TriangleList", "TriangleStrip", "TriangleFan"};
    return NamedOr(t >= 1 && t <= 6 ? names[t - 1] : nullptr, t);
}

// Only the three listed transforms have names; any other transform type prints as its number.
std::string TransformName(uint32_t t) {
    switch (static_cast<TransformType>(t)) {
    case TransformType::View:
        return "View";
    case TransformType::Projection:
        return "Projection";
    case TransformType::World:
        return "World";
    }
    return std::to_string(t);
}

// Named bits are listed in a fixed order joined by '|', e.g. Target and ZBuffer give
// "Target|ZBuffer" whatever order the caller combined them in.
std::string ClearFlags(uint32_t flags) {
    std::string out;
    auto add = [&](uint32_t bit, const char* name) {
        if (!(flags & bit)) return;
        if (!out.empty()) out += '|';
        out += name;
    };
    add(CLEAR_TARGET, "Target");
    add(CLEAR_ZBUFFER, "ZBuffer");
    add(CLEAR_STENCIL, "Stencil");
    // Bits that have no name are gathered and printed as one hex value after the names, so an odd
    // flag still shows in the string.
    const uint32_t rest = flags & ~(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL);
    // With no flags at all, out is still empty, so the string becomes "0x0" rather than an empty
    // argument.
    if (rest || out.empty()) {
        if (!out.empty()) out += '|';
        out += Hex(rest);
    }
    return out;
}

// A colour value prints as four space-separated floats in r g b a order, e.g. opaque white as "1 1
// 1 1".
std::string ColorValueText(const ColorValue& c) {
    return Num(c.r) + " " + Num(c.g) + " " + Num(c.b) + " " + Num(c.a);
}

// Only reached for failed outcomes from FormatCall; any failure code not listed prints as "Fail".
const char* ResultName(Result r) {
    switch (r) {
    case Ok:
        return "Ok";
    case err::NotFound:
        return "NotFound";
    case err::InvalidCall:
        return "InvalidCall";
    case err::NotAvailable:
        return "NotAvailable";
    case err::OutOfMemory:
        return "OutOfMemory";
    case err::OutOfVideoMemory:
        return "OutOfVideoMemory";
    case err::InvalidData:
        return "InvalidData";
    default:
        return "Fail";
    }
}

// Builds the text between the parentheses from Args in the method's parameter order; calls with no
// arguments worth showing give an empty body, so they print as "Name()".
std::string Body(const CallRecord& r) {
    const auto& a = r.Args;
    switch (r.Kind) {
    case CallKind::BeginScene:
    case CallKind::EndScene:
    case CallKind::Present:
    case CallKind::GetMaterial:
    case CallKind::GetViewport:
    case CallKind::GetVertexShader:
    case CallKind::GetRenderTarget:
    case CallKind::GetDepthStencilSurface:
        return "";
    case CallKind::Clear:
        // Args hold count, flags, colour, z as float bits and stencil, e.g. "0, Target|ZBuffer,
        // 0xff000000, 1, 0".
        return std::to_string(a[0]) + ", " + ClearFlags(a[1]) + ", " + Color(a[2]) + ", " +
               BitsAsFloat(a[3]) + ", " + std::to_string(a[4]);
    case CallKind::Reset:
        // Prints the new back buffer size, e.g. 640 and 480 give "640x480".
        return std::to_string(a[0]) + "x" + std::to_string(a[1]);
    case CallKind::SetTransform: {
        // Payload yields a zero-filled value when Data is not exactly the struct's size, so a
        // record without its bytes prints as all zeros instead of reading past the buffer.
        const Matrix m = r.Payload<Matrix>();
        std::string out = TransformName(a[0]) + ", [";
        // The matrix prints row by row, values split by spaces and rows by "; ", e.g. identity as
        // "[1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1]".
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                out += Num(m.m[row][col]);
                if (col < 3) out += ' ';
            }
            if (row < 3) out += "; ";
        }
        return out + "]";
    }
    case CallKind::GetTransform:
        return TransformName(a[0]);
    case CallKind::SetRenderState:
        // The state name and how its value is shown both depend on a[0], so an unknown state
        // prints as two decimal numbers.
        return NamedOr(RenderStateName(a[0]), a[0]) + ", " + RenderStateValue(a[0], a[1]);
    case CallKind::GetRenderState:
        return NamedOr(RenderStateName(a[0]), a[0]);
    case CallKind::SetTextureStageState:
        return std::to_string(a[0]) + ", " + NamedOr(StageStateName(a[1]), a[1]) + ", " +
               StageStateValue(a[1], a[2]);
    case CallKind::GetTextureStageState:
        return std::to_string(a[0]) + ", " + NamedOr(StageStateName(a[1]), a[1]);
    case CallKind::SetTexture:
        return std::to_string(a[0]) + ", " + Id(a[1]);
    case CallKind::GetTexture:
        return std::to_string(a[0]);
    case CallKind::SetMaterial: {
        const Material m = r.Payload<Material>();
        // Each colour is labelled by its first letter (diffuse, ambient, specular, emissive), then
        // the specular power.
        return "D " + ColorValueText(m.Diffuse) + ", A " + ColorValueText(m.Ambient) + ", S " +
               ColorValueText(m.Specular) + ", E " + ColorValueText(m.Emissive) + ", P " + Num(m.Power);
    }
    case CallKind::SetLight: {
        const Light l = r.Payload<Light>();
        // Light types are 1-based; an unknown type prints as a number. Only the diffuse colour,
        // position and direction are shown, not every field of the light.
        static const char* const types[] = {"Point", "Spot", "Directional"};
        const auto t = static_cast<uint32_t>(l.Type);
        return std::to_string(a[0]) + ", " + NamedOr(t >= 1 && t <= 3 ? types[t - 1] : nullptr, t) + ", D " +
               ColorValueText(l.Diffuse) + ", pos " + Num(l.Position.x) + " " + Num(l.Position.y) + " " +
               Num(l.Position.z) + ", dir " + Num(l.Direction.x) + " " + Num(l.Direction.y) + " " +
               Num(l.Direction.z);
    }
    case CallKind::GetLight:
        return std::to_string(a[0]);
    case CallKind::LightEnable:
        return std::to_string(a[0]) + ", " + std::to_string(a[1]);
    case CallKind::GetLightEnable:
        return std::to_string(a[0]);
    case CallKind::SetViewport: {
        const Viewport v = r.Payload<Viewport>();
        // Origin and size print as integers, the depth range as floats, e.g. "0, 0, 640, 480, 0,
        // 1".
        return std::to_string(v.X) + ", " + std::to_string(v.Y) + ", " + std::to_string(v.Width) + ", " +
               std::to_string(v.Height) + ", " + Num(v.MinZ) + ", " + Num(v.MaxZ);
    }
    case CallKind::SetVertexShader:
        // The flexible vertex format is a bit mask, so it prints in hex.
        return Hex(a[0]);
    case CallKind::SetStreamSource:
        // The resource id goes through Id, so unbinding a stream prints "null".
        return std::to_string(a[0]) + ", " + Id(a[1]) + ", stride " + std::to_string(a[2]);
    case CallKind::SetIndices:
        return Id(a[0]) + ", " + std::to_string(a[1]);
    case CallKind::DrawPrimitive:
        return PrimitiveName(a[0]) + ", " + std::to_string(a[1]) + ", " + std::to_string(a[2]);
    case CallKind::DrawIndexedPrimitive:
        return PrimitiveName(a[0]) + ", " + std::to_string(a[1]) + ", " + std::to_string(a[2]) + ", " +
               std::to_string(a[3]) + ", " + std::to_string(a[4]);
    case CallKind::DrawPrimitiveUP:
        return PrimitiveName(a[0]) + ", " + std::to_string(a[1]) + ", stride " + std::to_string(a[2]);
    case CallKind::CreateTexture:
        return std::to_string(a[0]) + ", " + std::to_string(a[1]) + ", " + std::to_string(a[2]) + ", " +
               Hex(a[3]) + ", " + NamedOr(FormatName(a[4]), a[4]) + ", " + PoolName(a[5]);
    case CallKind::CreateVertexBuffer:
        return std::to_string(a[0]) + ", " + Hex(a[1]) + ", " + Hex(a[2]) + ", " + PoolName(a[3]);
    case CallKind::CreateIndexBuffer:
        return std::to_string(a[0]) + ", " + Hex(a[1]) + ", " + NamedOr(FormatName(a[2]), a[2]) + ", " +
               PoolName(a[3]);
    case CallKind::GetBackBuffer:
        return std::to_string(a[0]);
    case CallKind::SetRenderTarget:
        // Here an id of 0 means keep the current target and prints "current", not "null"; a depth
        // id of 0 still prints "null".
        return (a[0] ? Id(a[0]) : "current") + ", " + Id(a[1]);
    case CallKind::SetMarker:
        // The marker text is printed as given, without quoting or escaping.
        return r.Text;
    case CallKind::CreateDepthQuery:
        return "";
    // Count is not a real call; it reaches the empty fallback below.
    case CallKind::Count:
        break;
    }
    return "";
}

} // namespace

// Table order must match CallKind exactly, since the kind's value indexes it; the static_assert
// only checks the length, so a reordered enum would mislabel kinds without failing to build.
const char* CallKindName(CallKind kind) {
    static const char* const names[] = {"BeginScene",
                                        "EndScene",
                                        "Present",
                                        "Clear",
                                        "Reset",
                                        "SetTransform",
                                        "SetRenderState",
                                        "SetTextureStageState",
                                        "SetTexture",
                                        "SetMaterial",
                                        "SetLight",
                                        "LightEnable",
                                        "SetViewport",
                                        "SetVertexShader",
                                        "SetStreamSource",
                                        "SetIndices",
                                        "DrawPrimitive",
                                        "DrawIndexedPrimitive",
                                        "DrawPrimitiveUP",
                                        "CreateTexture",
                                        "CreateVertexBuffer",
                                        "CreateIndexBuffer",
                                        "SetRenderTarget",
                                        "SetMarker",
                                        "CreateDepthQuery",
                                        "GetTransform",
                                        "GetRenderState",
                                        "GetTextureStageState",
                                        "GetTexture",
                                        "GetMaterial",
                                        "GetLight",
                                        "GetLightEnable",
                                        "GetViewport",
                                        "GetVertexShader",
                                        "GetBackBuffer",
                                        "GetRenderTarget",
                                        "GetDepthStencilSurface"};
    static_assert(sizeof names / sizeof names[0] == CallKindCount);
    const auto i = static_cast<size_t>(kind);
    // A value at or beyond Count, e.g. from a cast, gives "Unknown" instead of reading past the
    // table.
    return i < CallKindCount ? names[i] : "Unknown";
}

// Builds "Name(body)", then appends the created resource's id for a successful creation and the
// result's name for a failure, giving strings like "CreateTexture(64, 64, 1, 0x0, A8R8G8B8,
// Managed) = #3".
std::string FormatCall(const CallRecord& record) {
    std::string out = CallKindName(record.Kind);
    out += '(';
    out += Body(record);
    out += ')';
    // Only the four creation kinds carry an id for the " = #n" suffix.
    const bool creates =
        record.Kind == CallKind::CreateTexture || record.Kind == CallKind::CreateVertexBuffer ||
        record.Kind == CallKind::CreateIndexBuffer || record.Kind == CallKind::CreateDepthQuery;
    if (creates && Succeeded(record.Outcome)) {
        out += " = #";
        // The id is taken from the record's Text, not from Args, so for these kinds Text must hold
        // the decimal id.
        out += record.Text;
    }
    // A successful call gets no suffix, so tests can compare against the plain call string.
    if (Failed(record.Outcome)) {
        out += " -> ";
        out += ResultName(record.Outcome);
    }
    return out;
}

} // namespace gfx

// platform/gfx types: the values that cross the device interface.
//
// The device is shaped like Direct3D 8's fixed-function pipeline, and the
// numbers of its states, formats and flags are Direct3D 8's, so that values
// written in the engine and in track files mean what they always meant.
// Matrices are row-major for row vectors (v' = v * M), left-handed, and the
// projection maps depth to 0..1. Colours are 32-bit 0xAARRGGBB.
#pragma once

#include <cstdint>

namespace gfx {

// Result codes: 0 is success, negative values are failures.
using Result = int32_t;
constexpr Result Ok = 0;
inline bool Failed(Result r) {
    return r < 0;
}
inline bool Succeeded(Result r) {
    return r >= 0;
}

namespace err {
constexpr Result WrongTextureFormat = static_cast<Result>(0x88760818);
constexpr Result UnsupportedColorOperation = static_cast<Result>(0x88760819);
constexpr Result ConflictingRenderState = static_cast<Result>(0x88760821);
constexpr Result DriverInternalError = static_cast<Result>(0x88760827);
constexpr Result NotFound = static_cast<Result>(0x88760866);
constexpr Result MoreData = static_cast<Result>(0x88760867);
constexpr Result DeviceLost = static_cast<Result>(0x88760868);
constexpr Result DeviceNotReset = static_cast<Result>(0x88760869);
constexpr Result NotAvailable = static_cast<Result>(0x8876086A);
constexpr Result InvalidDevice = static_cast<Result>(0x8876086B);
constexpr Result InvalidCall = static_cast<Result>(0x8876086C);
constexpr Result OutOfVideoMemory = static_cast<Result>(0x8876017C);
constexpr Result WasStillDrawing = static_cast<Result>(0x8876021C);
constexpr Result InvalidData = static_cast<Result>(0x88760B59); // a file that does not decode
constexpr Result OutOfMemory = static_cast<Result>(0x8007000E);
constexpr Result InvalidArg = static_cast<Result>(0x80070057);
constexpr Result Fail = static_cast<Result>(0x80004005);
constexpr Result NotImplemented = static_cast<Result>(0x80004001);
} // namespace err

// A description of a result code ("" for success and unknown codes).
const char* DescribeResult(Result r);

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// m[row][col]; _41.._43 hold the translation.
struct Matrix {
    float m[4][4] = {};
};

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Material {
    ColorValue Diffuse, Ambient, Specular, Emissive;
    float Power = 0;
};

enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

struct Light {
    LightType Type = LightType::Directional;
    ColorValue Diffuse, Specular, Ambient;
    Vector3 Position;
    Vector3 Direction{0, 0, 1};
    float Range = 0;
    float Falloff = 0;
    float Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0;
    float Theta = 0, Phi = 0;
};

struct Viewport {
    uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 1;
};

struct Rect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// A pixel of a surface: column, row (row 0 at the top).
struct Point {
    int32_t X = 0, Y = 0;
};

struct LockedRect {
    int32_t Pitch = 0;
    void* Bits = nullptr;
};

enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    D16Lockable = 70,
    D32 = 71,
    D24S8 = 75,
    D24X8 = 77,
    D16 = 80,
    Index16 = 101,
    Index32 = 102,
};

enum class TransformType : uint32_t { View = 2, Projection = 3, World = 256 };

enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

enum class RenderState : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ShadeMode = 9,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    SpecularEnable = 29,
    FogEnable = 28,
    TextureFactor = 60,
    Lighting = 137,
    Ambient = 139,
    ColorVertex = 141,
    LocalViewer = 142,
    NormalizeNormals = 143,
    DiffuseMaterialSource = 145,
    SpecularMaterialSource = 146,
    AmbientMaterialSource = 147,
    EmissiveMaterialSource = 148,
    PointSize = 154,
    PointSizeMin = 155,
    PointSpriteEnable = 156,
    PointScaleEnable = 157,
    PointScaleA = 158,
    PointScaleB = 159,
    PointScaleC = 160,
    PointSizeMax = 166,
};

enum class TextureStageState : uint32_t {
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    TexCoordIndex = 11,
    AddressU = 13,
    AddressV = 14,
    BorderColor = 15,
    MagFilter = 16,
    MinFilter = 17,
    MipFilter = 18,
};

// Values of the states above.
enum : uint32_t {
    ZB_FALSE = 0,
    ZB_TRUE = 1,

    FILL_POINT = 1,
    FILL_WIREFRAME = 2,
    FILL_SOLID = 3,

    SHADE_FLAT = 1,
    SHADE_GOURAUD = 2,

    CULL_NONE = 1,
    CULL_CW = 2,
    CULL_CCW = 3,

    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,

    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
    BLEND_SRCALPHASAT = 11,

    MCS_MATERIAL = 0,
    MCS_COLOR1 = 1,
    MCS_COLOR2 = 2,

    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_MODULATE4X = 6,
    TOP_ADD = 7,

    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,

    TSS_TCI_PASSTHRU = 0x00000,
    TSS_TCI_CAMERASPACENORMAL = 0x10000,
    TSS_TCI_CAMERASPACEPOSITION = 0x20000,
    TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,

    TADDRESS_WRAP = 1,
    TADDRESS_MIRROR = 2,
    TADDRESS_CLAMP = 3,
    TADDRESS_BORDER = 4,

    TEXF_NONE = 0,
    TEXF_POINT = 1,
    TEXF_LINEAR = 2,
};

// Flexible vertex format bits.
enum : uint32_t {
    FVF_XYZ = 0x002,
    FVF_XYZRHW = 0x004,
    FVF_POSITION_MASK = 0x00E,
    FVF_NORMAL = 0x010,
    FVF_PSIZE = 0x020,
    FVF_DIFFUSE = 0x040,
    FVF_SPECULAR = 0x080,
    FVF_TEXCOUNT_MASK = 0xF00,
    FVF_TEXCOUNT_SHIFT = 8,
    FVF_TEX0 = 0x000,
    FVF_TEX1 = 0x100,
    FVF_TEX2 = 0x200,
};

// The engine's vertex: position, normal, diffuse colour, one texture pair.
constexpr uint32_t FVF_ENGINE_VERTEX = FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1; // 0x152

// Size in bytes of one vertex of a format with 2D texture coordinates.
uint32_t FvfStride(uint32_t fvf);

enum : uint32_t {
    CLEAR_TARGET = 1,
    CLEAR_ZBUFFER = 2,
    CLEAR_STENCIL = 4,
};

enum : uint32_t {
    USAGE_RENDERTARGET = 0x001,
    USAGE_DEPTHSTENCIL = 0x002,
    USAGE_WRITEONLY = 0x008,
    USAGE_POINTS = 0x040,
    USAGE_DYNAMIC = 0x200,
};

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

enum : uint32_t {
    LOCK_READONLY = 0x0010,
    LOCK_NOOVERWRITE = 0x1000,
    LOCK_DISCARD = 0x2000,
};

enum class SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };

constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000;

enum class DevType : uint32_t { Hal = 1, Ref = 2, Sw = 3 };

constexpr uint32_t CREATE_SOFTWARE_VERTEXPROCESSING = 0x20;

struct SurfaceDesc {
    gfx::Format Format = gfx::Format::Unknown;
    uint32_t Usage = 0;
    gfx::Pool Pool = gfx::Pool::Default;
    uint32_t Width = 0, Height = 0;
};

struct DisplayMode {
    uint32_t Width = 0, Height = 0, RefreshRate = 0;
    gfx::Format Format = gfx::Format::Unknown;
};

} // namespace gfx

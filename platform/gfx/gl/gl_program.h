// platform/gfx/gl programs: the GLSL that stands in for Direct3D 8's
// fixed-function vertex and pixel pipeline.
//
// A ProgramKey holds every state that changes the shape of the generated code
// (vertex format, lighting set-up, colour sources, texture coordinate source,
// stage 0 operations, alpha test, point expansion); ProgramCache compiles one
// program per key the first time it is drawn with. Everything else (matrices,
// light and material colours, factors, sizes) are uniforms, grouped so the
// device uploads a group only when it changed since the program last saw it.
//
// Conventions of the generated code: matrices are uploaded as Direct3D stores
// them (row-major, row vectors), which GLSL reads as their transpose, so
// `M * v` computes Direct3D's `v * M`. Lighting runs per vertex in camera space.
// Clip space leaves the vertex shader with y negated and z remapped from
// Direct3D's 0..w to OpenGL's -w..w. Used by the OpenGL device only.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace gfx::gl {

constexpr int MaxLights = 8;

// Vertex attribute locations, one per vertex format component.
enum AttributeLocation : GLuint {
    AttrPosition = 0,
    AttrNormal = 1,
    AttrPointSize = 2,
    AttrDiffuse = 3,
    AttrSpecular = 4,
    AttrTex0 = 5,
    AttrTex1 = 6,
};

// Where a lighting colour comes from.
enum ColorSource : uint8_t { SourceMaterial = 0, SourceDiffuse = 1, SourceSpecular = 2 };

// Texture coordinate source of stage 0.
enum TexGen : uint8_t { TexGenPassThru = 0, TexGenNormal = 1, TexGenPosition = 2, TexGenReflection = 3 };

// Every field is a byte so the key has no padding and hashes as raw bytes.
struct ProgramKey {
    uint8_t Pretransformed = 0; // FVF_XYZRHW
    uint8_t HasNormal = 0;
    uint8_t HasPointSize = 0;
    uint8_t HasDiffuse = 0;
    uint8_t HasSpecular = 0;
    uint8_t TexSets = 0; // texture coordinate sets in the vertex, at most 2 read

    uint8_t Lighting = 0;
    uint8_t DirectionalLights = 0;
    uint8_t PointLights = 0;
    uint8_t SpotLights = 0;
    uint8_t DiffuseSource = SourceMaterial;
    uint8_t AmbientSource = SourceMaterial;
    uint8_t SpecularSource = SourceMaterial;
    uint8_t EmissiveSource = SourceMaterial;
    uint8_t SpecularEnable = 0;
    uint8_t NormalizeNormals = 0;
    uint8_t LocalViewer = 0;

    uint8_t TexCoordGen = TexGenPassThru;
    uint8_t TexCoordSet = 0;
    uint8_t Textured = 0;
    uint8_t ColorOp = 0, ColorArg1 = 0, ColorArg2 = 0;
    uint8_t AlphaOp = 0, AlphaArg1 = 0, AlphaArg2 = 0;
    uint8_t AlphaTest = 0; // the comparison (CMP_*), 0 when off
    uint8_t Flat = 0;

    uint8_t Points = 0; // point list expanded to squares
    uint8_t PointSprite = 0;
    uint8_t PointScale = 0;

    bool operator==(const ProgramKey&) const = default;
};
static_assert(std::has_unique_object_representations_v<ProgramKey>);

struct ProgramKeyHash {
    size_t operator()(const ProgramKey& key) const;
};

// Uniform groups, each uploaded when its stamp is newer than the program's:
// the material and the global ambient apart from the lights, so a mesh that
// changes material per subset does not send every light again.
enum UniformGroup {
    GroupTransform = 0,
    GroupMaterial,
    GroupLights,
    GroupStage,
    GroupPoint,
    GroupViewport,
    GroupCount
};

struct Program {
    GLuint Name = 0;
    // Stamp of each group's values last uploaded to this program.
    uint64_t Stamps[GroupCount] = {};

    GLint WorldView = -1, WorldViewProj = -1;
    GLint MatDiffuse = -1, MatAmbient = -1, MatSpecular = -1, MatEmissive = -1, MatPower = -1;
    GLint GlobalAmbient = -1;
    GLint LightDiffuse = -1, LightSpecular = -1, LightAmbient = -1;
    GLint LightPosition = -1, LightDirection = -1, LightAttenuation = -1, LightSpot = -1;
    GLint TextureFactor = -1, AlphaRef = -1;
    GLint PointSize = -1, PointScale = -1;
    GLint ViewportXform = -1, DepthRemap = -1;
};

class ProgramCache {
public:
    ProgramCache() = default;
    ProgramCache(const ProgramCache&) = delete;
    ProgramCache& operator=(const ProgramCache&) = delete;

    // The program of a key, compiled on first use; nullptr when the driver
    // rejects it (the reason goes to stderr once).
    Program* Get(const ProgramKey& key);
    // Deletes every program (the context must be current).
    void Clear();
    size_t Size() const { return Programs.size(); }

private:
    std::unordered_map<ProgramKey, std::unique_ptr<Program>, ProgramKeyHash> Programs;
};

// The generated sources of a key, for diagnostics.
std::string VertexShaderSource(const ProgramKey& key);
std::string GeometryShaderSource(const ProgramKey& key);
std::string FragmentShaderSource(const ProgramKey& key);

// Compiles and links; 0 on failure with the log in `log`. geometry may be null.
GLuint LinkProgram(const char* vertex, const char* geometry, const char* fragment, std::string& log);

} // namespace gfx::gl

// GLSL generation for the fixed-function pipeline, and the program cache.
#include "platform/gfx/gl/gl_program.h"

#include "platform/gfx/types.h"

#include <cstdio>
#include <cstring>

namespace gfx::gl {

namespace {

// Texture stage operations beyond the ones types.h names, by their Direct3D
// numbers.
enum : uint8_t {
    // Each value is an op byte as stored in the key's ColorOp and AlphaOp, so OpExpr can switch on
    // these names alongside the TOP_ constants from types.h.
    OpAddSigned = 8,
    OpAddSigned2x = 9,
    OpSubtract = 10,
    OpAddSmooth = 11,
    OpBlendDiffuseAlpha = 12,
    OpBlendTextureAlpha = 13,
    OpBlendFactorAlpha = 14,
    OpBlendCurrentAlpha = 16,
};

// Texture argument selector and modifiers.
enum : uint8_t { ArgSelectMask = 0x0F, ArgSpecular = 4, ArgComplement = 0x10, ArgAlphaReplicate = 0x20 };

// Splices integer counts and indices into generated GLSL, such as uniform array sizes and loop
// bounds.
std::string Num(int n) {
    return std::to_string(n);
}

// Every light uniform array is sized by this total, and the arrays hold directional lights first,
// then point lights, then spots, which is the order LightingCode's loops rely on.
int LightCount(const ProgramKey& key) {
    return key.DirectionalLights + key.PointLights + key.SpotLights;
}

// The camera-space position is declared for lighting, for any generated texture coordinates and
// for point-size distance scaling. Pretransformed vertices never get one because they bypass
// uWorldView.
bool NeedsEyePosition(const ProgramKey& key) {
    if (key.Pretransformed) return false;
    return key.Lighting || key.TexCoordGen != TexGenPassThru || (key.Points && key.PointScale);
}

// The normal is read only when the format carries one. Lighting with zero lights needs none, so
// such a key emits only the emissive and global ambient terms.
bool NeedsNormal(const ProgramKey& key) {
    if (key.Pretransformed || !key.HasNormal) return false;
    return (key.Lighting && LightCount(key) > 0) || key.TexCoordGen == TexGenNormal ||
           key.TexCoordGen == TexGenReflection;
}

// Any nonzero SpecularEnable adds the specular varying in every stage and the per-light specular
// term.
bool UsesSpecular(const ProgramKey& key) {
    return key.SpecularEnable != 0;
}

// The colour-material choice of one lighting colour.
std::string SourceExpr(uint8_t source, const char* material) {
    // A vertex colour attribute replaces the material uniform. Any other source value falls back
    // to the uniform name the caller passes.
    switch (source) {
    case SourceDiffuse:
        return "aDiffuse";
    case SourceSpecular:
        return "aSpecular";
    default:
        return material;
    }
}

// One function writes both sides of each stage boundary, so names and qualifiers always match. For
// example, prefix "g", direction "in" and array true give "flat in vec4 gDiffuse[];" under flat
// shading, while the texture coordinate is never flat.
std::string Varyings(const ProgramKey& key, const char* direction, const char* prefix, bool array) {
    const std::string flat = key.Flat ? "flat " : "";
    const std::string suffix = array ? "[]" : "";
    std::string s;
    s += flat + direction + " vec4 " + prefix + "Diffuse" + suffix + ";\n";
    if (UsesSpecular(key)) s += flat + direction + " vec4 " + prefix + "Specular" + suffix + ";\n";
    if (key.Textured) s += std::string(direction) + " vec2 " + prefix + "Tex" + suffix + ";\n";
    return s;
}

// Any value not listed returns nullptr, and FragmentShaderSource turns that into an unconditional
// discard.
const char* CompareOperator(uint8_t cmp) {
    switch (cmp) {
    case CMP_LESS:
        return "<";
    case CMP_EQUAL:
        return "==";
    case CMP_LESSEQUAL:
        return "<=";
    case CMP_GREATER:
        return ">";
    case CMP_NOTEQUAL:
        return "!=";
    case CMP_GREATEREQUAL:
        return ">=";
    default:
        return nullptr;
    }
}

// The low nibble chooses the source, and the flag bits then wrap that expression as text.
std::string ArgExpr(const ProgramKey& key, uint8_t arg) {
    std::string base;
    switch (arg & ArgSelectMask) {
    case TA_TEXTURE:
        // Without a texture, the texture argument reads as opaque white, so a modulate with it
        // passes the other argument through unchanged.
        base = key.Textured ? "texel" : "vec4(1.0)";
        break;
    case TA_TFACTOR:
        base = "uTextureFactor";
        break;
    case ArgSpecular:
        base = "specular";
        break;
    default:
        base = "diffuse";
        break; // TA_DIFFUSE, and TA_CURRENT in stage 0
    }
    // Alpha replicate wraps first, so complement applies to the replicated value. TA_TFACTOR with
    // both flags gives "(vec4(1.0) - vec4(uTextureFactor.a))".
    if (arg & ArgAlphaReplicate) base = "vec4(" + base + ".a)";
    if (arg & ArgComplement) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// One stage operation over two arguments, of swizzle ".rgb" or ".a".
std::string OpExpr(const ProgramKey& key, uint8_t op, uint8_t arg1, uint8_t arg2, const char* swizzle) {
    // The swizzle follows the whole argument expression, so a complemented texel becomes
    // "(vec4(1.0) - texel).rgb".
    const std::string a = ArgExpr(key, arg1) + swizzle;
    const std::string b = ArgExpr(key, arg2) + swizzle;
    const std::string current = std::string("diffuse") + swizzle;
    // mix(b, a, f) yields arg1 × f + arg2 × (1 − f). For example, f = 0.25 gives 0.25 of arg1 plus
    // 0.75 of arg2.
    const auto blend = [&](const std::string& factor) { return "mix(" + b + ", " + a + ", " + factor + ")"; };
    switch (op) {
    case TOP_SELECTARG1:
        return a;
    case TOP_SELECTARG2:
        return b;
    case TOP_MODULATE:
        return a + " * " + b;
    case TOP_MODULATE2X:
        return a + " * " + b + " * 2.0";
    case TOP_MODULATE4X:
        return a + " * " + b + " * 4.0";
    case TOP_ADD:
        return a + " + " + b;
    // Signed add centres the sum on zero: 0.6 and 0.3 give 0.4, and the 2x form below doubles that
    // to 0.8.
    case OpAddSigned:
        return a + " + " + b + " - 0.5";
    case OpAddSigned2x:
        return "(" + a + " + " + b + " - 0.5) * 2.0";
    case OpSubtract:
        return a + " - " + b;
    // For inputs in 0..1 this never exceeds 1; for example, 0.5 and 0.5 give 0.75.
    case OpAddSmooth:
        return a + " + " + b + " - " + a + " * " + b;
    case OpBlendDiffuseAlpha:
        return blend("diffuse.a");
    case OpBlendTextureAlpha:
        return blend(key.Textured ? "texel.a" : "1.0");
    case OpBlendFactorAlpha:
        return blend("uTextureFactor.a");
    case OpBlendCurrentAlpha:
        // Only one stage is generated, so the current alpha is the diffuse alpha, the same as in
        // the diffuse-alpha blend.
        return blend("diffuse.a");
    default:
        return current; // TOP_DISABLE and operations we do not emulate
    }
}

} // namespace

// Treats the key as plain bytes: each byte is xored into a 64-bit state, which is then multiplied
// by a fixed odd constant. Where size_t is narrower, the cast keeps only the low bits.
size_t ProgramKeyHash::operator()(const ProgramKey& key) const {
    // Copying into a byte buffer reads the object's representation without accessing the key
    // through another type.
    unsigned char bytes[sizeof(ProgramKey)];
    std::memcpy(bytes, &key, sizeof bytes);
    uint64_t h = 1469598103934665603ull;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

namespace {

// The attributes the vertex format supplies, and every uniform a vertex
// program may read (the lighting ones only when it lights).
std::string VertexDeclarations(const ProgramKey& key, bool lit) {
    // Fixed attribute locations let vertex setup bind by number without querying each program.
    // Attributes the format lacks are simply not declared.
    std::string s = "layout(location = 0) in vec4 aPosition;\n";
    if (key.HasNormal) s += "layout(location = 1) in vec3 aNormal;\n";
    if (key.HasPointSize) s += "layout(location = 2) in float aPointSize;\n";
    if (key.HasDiffuse) s += "layout(location = 3) in vec4 aDiffuse;\n";
    if (key.HasSpecular) s += "layout(location = 4) in vec4 aSpecular;\n";
    if (key.TexSets > 0) s += "layout(location = 5) in vec2 aTex0;\n";
    if (key.TexSets > 1) s += "layout(location = 6) in vec2 aTex1;\n";

    // These uniforms are declared in every vertex shader. One the code never reads may be inactive
    // after linking, so its location query in ProgramCache::Get returns -1.
    s += "uniform mat4 uWorldView;\n"
         "uniform mat4 uWorldViewProj;\n"
         "uniform vec4 uViewportXform;\n" // x, y, 2 / width, 2 / height
         "uniform vec2 uDepthRemap;\n"    // MinZ, 1 / (MaxZ - MinZ)
         "uniform vec4 uPointSize;\n"     // size, min, max, viewport height
         "uniform vec3 uPointScale;\n";
    const int lights = LightCount(key);
    if (lit) {
        s += "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\n"
             "uniform float uMatPower;\n"
             "uniform vec4 uGlobalAmbient;\n";
        if (lights > 0) {
            // All light arrays share one index space sized by the total. For example, 2
            // directional, 1 point and 1 spot lights give "[4]", even though uLightSpot is read
            // only for the last index.
            const std::string n = "[" + Num(lights) + "]";
            s += "uniform vec4 uLightDiffuse" + n + ", uLightSpecular" + n + ", uLightAmbient" + n + ";\n";
            // Directional lights: direction towards the light. Spots: the
            // direction the light shines. Both camera space.
            s += "uniform vec3 uLightPosition" + n + ", uLightDirection" + n + ";\n";
            s += "uniform vec4 uLightAttenuation" + n + ";\n"; // a0, a1, a2, range
            s += "uniform vec3 uLightSpot" + n + ";\n";        // cos(theta / 2), cos(phi / 2), falloff
        }
    }
    return s;
}

// Clip position, and the camera-space eye position and normal when needed.
std::string PositionCode(const ProgramKey& key, bool normalNeeded) {
    std::string s;
    // Window-space vertices skip the matrices. x and y in pixels map to NDC through
    // uViewportXform, and z maps from MinZ..MaxZ to -1..1. For example, x = 320 with viewport x 0
    // and width 640 gives 320 × 2/640 − 1 = 0.
    if (key.Pretransformed) {
        // aPosition.w holds a reciprocal w. A non-positive one falls back to 1. Multiplying by w
        // lets the hardware divide restore the NDC values while keeping interpolation
        // perspective-correct.
        s += "    float w = aPosition.w > 0.0 ? 1.0 / aPosition.w : 1.0;\n"
             "    vec2 ndc = (aPosition.xy - uViewportXform.xy) * uViewportXform.zw - 1.0;\n"
             "    float z = (aPosition.z - uDepthRemap.x) * uDepthRemap.y * 2.0 - 1.0;\n"
             "    gl_Position = vec4(ndc, z, 1.0) * w;\n";
    } else {
        // Converts Direct3D clip space. y is negated, so both paths put the image's top edge at
        // NDC y = -1. z goes from 0..w to -w..w as 2z − w, so z = 0 becomes -w and z = w stays w.
        s += "    vec4 clip = uWorldViewProj * vec4(aPosition.xyz, 1.0);\n"
             "    gl_Position = vec4(clip.x, -clip.y, 2.0 * clip.z - clip.w, clip.w);\n";
        if (NeedsEyePosition(key)) s += "    vec3 eye = (uWorldView * vec4(aPosition.xyz, 1.0)).xyz;\n";
    }
    if (normalNeeded) {
        // Uses the upper 3x3 of uWorldView. The normal keeps whatever length that gives unless
        // NormalizeNormals is set.
        s += "    vec3 normal = mat3(uWorldView) * aNormal;\n";
        if (key.NormalizeNormals) s += "    normal = SafeNormalize(normal);\n";
    }
    return s;
}

// Per-vertex lighting: the colour-material sources, each light's ambient,
// diffuse and specular terms, and the lit colours written to o + "Diffuse"
// and o + "Specular".
std::string LightingCode(const ProgramKey& key, const std::string& o, bool normalNeeded) {
    std::string s;
    // Colour-material sources are resolved once into locals, so the light loops below never need
    // to know which source was chosen.
    s += "    vec4 matDiffuse = " + SourceExpr(key.DiffuseSource, "uMatDiffuse") + ";\n";
    s += "    vec4 matAmbient = " + SourceExpr(key.AmbientSource, "uMatAmbient") + ";\n";
    s += "    vec4 matEmissive = " + SourceExpr(key.EmissiveSource, "uMatEmissive") + ";\n";
    if (UsesSpecular(key))
        s += "    vec4 matSpecular = " + SourceExpr(key.SpecularSource, "uMatSpecular") + ";\n";
    s += "    vec3 ambientSum = vec3(0.0), diffuseSum = vec3(0.0), specularSum = vec3(0.0);\n";
    const bool withNormal = normalNeeded;
    // Specular needs a normal. Without one, lit vertices get only the emissive and ambient terms.
    const bool withSpecular = withNormal && UsesSpecular(key);
    // With a local viewer, the direction to the eye is taken from the vertex to the camera-space
    // origin. Otherwise it is a constant (0, 0, -1).
    if (withSpecular)
        s += key.LocalViewer ? "    vec3 toEye = SafeNormalize(-eye);\n"
                             : "    vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
    // One light's terms, scaled by atten; L is the unit vector towards the light.
    const auto contribution = [&](const char* atten) {
        std::string c;
        // Ambient is scaled by atten as well, so it falls off with distance and the spot cone like
        // the other terms.
        c += std::string("        ambientSum += ") + atten + " * uLightAmbient[i].rgb;\n";
        if (withNormal) {
            // The clamp means a light behind the surface adds no diffuse light, and the specular
            // test below reuses nDotL.
            c += "        float nDotL = max(dot(normal, L), 0.0);\n";
            c += std::string("        diffuseSum += ") + atten + " * nDotL * uLightDiffuse[i].rgb;\n";
        }
        if (withSpecular) {
            // Blinn-Phong half vector between L and toEye, raised to uMatPower. It contributes
            // only when both dot products are positive.
            c += "        if (nDotL > 0.0) {\n"
                 "            float nDotH = dot(normal, SafeNormalize(L + toEye));\n"
                 "            if (nDotH > 0.0) specularSum += " +
                 std::string(atten) + " * pow(nDotH, uMatPower) * uLightSpecular[i].rgb;\n" + "        }\n";
        }
        return c;
    };
    if (key.DirectionalLights > 0) {
        s += "    for (int i = 0; i < " + Num(key.DirectionalLights) + "; ++i) {\n";
        s += "        vec3 L = uLightDirection[i];\n";
        s += contribution("1.0");
        s += "    }\n";
    }
    // Local lights follow the directional ones. With 2 directional, 1 point and 1 spot light, this
    // loop runs i = 2..3 and the spot branch starts at i >= 3.
    const int firstLocal = key.DirectionalLights;
    const int localCount = key.PointLights + key.SpotLights;
    if (localCount > 0) {
        s += "    for (int i = " + Num(firstLocal) + "; i < " + Num(firstLocal + localCount) + "; ++i) {\n";
        // atten = 1 / (a0 + a1·d + a2·d²) within range a.w and 0 beyond it; a non-positive
        // denominator gives full strength. For example, a = (1, 0.5, 0, 10) at d = 2 gives q = 2
        // and atten 0.5, while d = 12 gives 0.
        s += "        vec3 toLight = uLightPosition[i] - eye;\n"
             "        float d = length(toLight);\n"
             "        vec3 L = d > 0.0 ? toLight / d : vec3(0.0);\n"
             "        vec4 a = uLightAttenuation[i];\n"
             "        float q = a.x + a.y * d + a.z * d * d;\n"
             "        float atten = d <= a.w ? (q > 0.0 ? 1.0 / q : 1.0) : 0.0;\n";
        // rho is the cosine between the shine direction and the light-to-vertex direction. It
        // gives full light above cos(theta/2), none at or below cos(phi/2), and in between the
        // ratio raised to the falloff. Cone (0.9, 0.7, 1) with rho 0.8 gives 0.5. The max() keeps
        // the divisor nonzero when the two cones coincide.
        if (key.SpotLights > 0) {
            s += "        if (i >= " + Num(firstLocal + key.PointLights) +
                 ") {\n"
                 "            vec3 cone = uLightSpot[i];\n"
                 "            float rho = dot(-L, uLightDirection[i]);\n"
                 "            float spot = rho > cone.x ? 1.0 : (rho <= cone.y ? 0.0 :\n"
                 "                pow((rho - cone.y) / max(cone.x - cone.y, 1e-6), cone.z));\n"
                 "            atten *= spot;\n"
                 "        }\n";
        }
        s += contribution("atten");
        s += "    }\n";
    }
    // Emissive plus material ambient times (global + light ambient), plus material diffuse times
    // the diffuse sum. Alpha comes only from the diffuse material.
    s += "    vec3 color = matEmissive.rgb + matAmbient.rgb * (uGlobalAmbient.rgb + ambientSum) + "
         "matDiffuse.rgb * diffuseSum;\n";
    s += "    " + o + "Diffuse = vec4(clamp(color, 0.0, 1.0), clamp(matDiffuse.a, 0.0, 1.0));\n";
    // Specular alpha is written as 0, and the fragment shader reads only its rgb.
    if (UsesSpecular(key))
        s += "    " + o + "Specular = vec4(clamp(matSpecular.rgb * specularSum, 0.0, 1.0), 0.0);\n";
    return s;
}

// Stage 0's texture coordinates: a set of the vertex, or generated from the
// camera-space normal, position or reflection vector.
std::string TexCoordCode(const ProgramKey& key, const std::string& o, bool normalNeeded) {
    std::string s, tex;
    switch (key.TexCoordGen) {
    case TexGenNormal:
        // With no normal in the format, "normal" is never declared, so the generated coordinate
        // falls back to zero.
        tex = normalNeeded ? "SafeNormalize(normal).xy" : "vec2(0.0)";
        break;
    case TexGenPosition:
        tex = "eye.xy";
        break;
    case TexGenReflection:
        s += "    vec3 E = SafeNormalize(eye);\n";
        s += std::string("    vec3 N = ") + (normalNeeded ? "SafeNormalize(normal)" : "vec3(0.0)") + ";\n";
        // Reflects E about N. E = (0.6, 0, 0.8) with N = (0, 0, 1) gives dot 0.8 and R = (-0.6, 0,
        // 0.8), so the coordinate is (-0.6, 0).
        s += "    vec3 R = 2.0 * dot(E, N) * N - E;\n";
        tex = "R.xy";
        break;
    default:
        // Pass-through reads the chosen set only when the vertex supplies it. TexCoordSet 1 with
        // TexSets 1 yields vec2(0.0).
        tex = key.TexCoordSet < key.TexSets ? "aTex" + Num(key.TexCoordSet) : "vec2(0.0)";
        break;
    }
    return s + "    " + o + "Tex = " + tex + ";\n";
}

// A point's size in pixels, with Direct3D's distance scaling when enabled.
std::string PointSizeCode(const ProgramKey& key) {
    // A per-vertex size attribute overrides the render-state size in uPointSize.x.
    std::string s =
        std::string("    float size = ") + (key.HasPointSize ? "aPointSize" : "uPointSize.x") + ";\n";
    if (key.PointScale && !key.Pretransformed) {
        // Scaled size = viewport height × size × sqrt(1 / (A + B·d + C·d²)), and a non-positive
        // denominator leaves the size alone. With A = 1, B = C = 0, height 480 and size 0.01, the
        // result is 4.8 pixels.
        s += "    float d = length(eye);\n"
             "    float q = uPointScale.x + uPointScale.y * d + uPointScale.z * d * d;\n"
             "    size = q > 0.0 ? uPointSize.w * size * sqrt(1.0 / q) : size;\n";
    }
    // Clamped to the min and max sizes, then to at least one pixel. Size 0.5 with min 0 and max 64
    // gives 1.
    return s + "    gSize = max(min(max(size, uPointSize.y), uPointSize.z), 1.0);\n";
}

} // namespace

std::string VertexShaderSource(const ProgramKey& key) {
    // Pretransformed vertices are never lit even when Lighting is set, and their colours pass
    // straight through.
    const bool lit = key.Lighting && !key.Pretransformed;
    const bool normalNeeded = NeedsNormal(key);
    // A point list hands its vertices to the geometry shader, which expands
    // them: its outputs are the g* varyings.
    const char* out = key.Points ? "g" : "v";
    const std::string o = out;

    std::string s = "#version 330 core\n";
    s += VertexDeclarations(key, lit);
    s += Varyings(key, "out", out, false);
    if (key.Points) s += "out float gSize;\n";
    // Returns zero for a zero vector instead of a NaN, which covers L at d = 0 and the reflection
    // vector.
    s += "vec3 SafeNormalize(vec3 v) { float l = dot(v, v); return l > 0.0 ? v * inversesqrt(l) : vec3(0.0); "
         "}\n";

    s += "void main() {\n";
    s += PositionCode(key, normalNeeded);
    if (lit) {
        s += LightingCode(key, o, normalNeeded);
    } else {
        // Unlit vertices without a colour attribute are opaque white, and specular defaults to
        // zero.
        s += "    " + o + "Diffuse = " + (key.HasDiffuse ? "aDiffuse" : "vec4(1.0)") + ";\n";
        if (UsesSpecular(key))
            s += "    " + o + "Specular = " + (key.HasSpecular ? "aSpecular" : "vec4(0.0)") + ";\n";
    }
    // Texture coordinates come after PositionCode, so eye and normal are already in scope.
    if (key.Textured) s += TexCoordCode(key, o, normalNeeded);
    if (key.Points) s += PointSizeCode(key);
    s += "}\n";
    return s;
}

// An empty string tells ProgramCache::Get to link without a geometry stage.
std::string GeometryShaderSource(const ProgramKey& key) {
    if (!key.Points) return {};
    // uViewportXform.zw, which is 2/width and 2/height, turns the pixel size into an NDC offset.
    // Scaling by c.w survives the divide: size 8 at width 640 gives a half-width of 0.0125 × w.
    std::string s = "#version 330 core\n"
                    "layout(points) in;\n"
                    "layout(triangle_strip, max_vertices = 4) out;\n"
                    "uniform vec4 uViewportXform;\n";
    s += Varyings(key, "in", "g", true);
    s += "in float gSize[];\n";
    // Each corner copies the single point's g* inputs to the v* outputs, so the fragment shader
    // needs no point-specific code.
    s += Varyings(key, "out", "v", false);
    // Corners from the top-left, in window coordinates where y grows down.
    s += "const vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, "
         "1.0));\n"
         "void main() {\n"
         "    vec4 c = gl_in[0].gl_Position;\n"
         "    vec2 extent = 0.5 * gSize[0] * uViewportXform.zw * c.w;\n"
         "    for (int i = 0; i < 4; ++i) {\n"
         "        gl_Position = vec4(c.xy + corners[i] * extent, c.zw);\n"
         "        vDiffuse = gDiffuse[0];\n";
    if (UsesSpecular(key)) s += "        vSpecular = gSpecular[0];\n";
    // Point sprites span 0..1 across the quad, so corner (-1, -1) maps to (0, 0) and corner (1, 1)
    // maps to (1, 1).
    if (key.Textured)
        s += key.PointSprite ? "        vTex = corners[i] * 0.5 + 0.5;\n" : "        vTex = gTex[0];\n";
    s += "        EmitVertex();\n"
         "    }\n"
         "    EndPrimitive();\n"
         "}\n";
    return s;
}

std::string FragmentShaderSource(const ProgramKey& key) {
    std::string s = "#version 330 core\n";
    s += Varyings(key, "in", "v", false);
    s += "uniform sampler2D uTexture;\n"
         "uniform vec4 uTextureFactor;\n"
         "uniform float uAlphaRef;\n"
         "layout(location = 0) out vec4 fragColor;\n"
         "void main() {\n"
         "    vec4 diffuse = vDiffuse;\n";
    // Declared as zero when specular is off, so an ArgSpecular argument still compiles.
    s += std::string("    vec4 specular = ") + (UsesSpecular(key) ? "vSpecular" : "vec4(0.0)") + ";\n";
    if (key.Textured) s += "    vec4 texel = texture(uTexture, vTex);\n";
    // A disabled colour op skips the alpha op as well, and the diffuse colour passes through.
    if (key.ColorOp == TOP_DISABLE) {
        s += "    vec3 color = diffuse.rgb;\n"
             "    float alpha = diffuse.a;\n";
    } else {
        // Each result is clamped to 0..1; MODULATE4X of 0.5 and 0.8 gives 1.6, which clamps to 1.
        s += "    vec3 color = clamp(" + OpExpr(key, key.ColorOp, key.ColorArg1, key.ColorArg2, ".rgb") +
             ", 0.0, 1.0);\n";
        s += "    float alpha = clamp(" + OpExpr(key, key.AlphaOp, key.AlphaArg1, key.AlphaArg2, ".a") +
             ", 0.0, 1.0);\n";
    }
    // Specular is added after the stage result, then saturated.
    if (UsesSpecular(key)) s += "    color = min(color + specular.rgb, vec3(1.0));\n";
    if (key.AlphaTest) {
        // Alpha is quantised to 0..255, so uAlphaRef uses that scale: alpha 0.5 gives floor(128.0)
        // = 128. The fragment is discarded when the comparison fails, and an AlphaTest of zero
        // adds no test.
        if (const char* cmp = CompareOperator(key.AlphaTest))
            s += std::string("    if (!(floor(alpha * 255.0 + 0.5) ") + cmp + " uAlphaRef)) discard;\n";
        else
            s += "    discard;\n"; // CMP_NEVER
    }
    s += "    fragColor = vec4(color, alpha);\n"
         "}\n";
    return s;
}

// Compiles each stage and appends any compile or link log to log. Returns 0 if any stage fails to
// compile or the link fails.
GLuint LinkProgram(const char* vertex, const char* geometry, const char* fragment, std::string& log) {
    const auto compile = [&](GLenum type, const char* source) -> GLuint {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            // The log buffer keeps at most 2047 characters plus the terminator.
            char text[2048] = {};
            glGetShaderInfoLog(shader, sizeof text, nullptr, text);
            log += text;
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    const GLuint gs = geometry ? compile(GL_GEOMETRY_SHADER, geometry) : 0;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint program = 0;
    // A geometry source that failed to compile blocks linking through the gs || !geometry test.
    if (vs && fs && (gs || !geometry)) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        if (gs) glAttachShader(program, gs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char text[2048] = {};
            glGetProgramInfoLog(program, sizeof text, nullptr, text);
            log += text;
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Shaders are deleted in every outcome. A linked program keeps working without them, so only
    // its name is returned.
    if (vs) glDeleteShader(vs);
    if (gs) glDeleteShader(gs);
    if (fs) glDeleteShader(fs);
    return program;
}

// On a miss, builds all three sources, links them and records every uniform location once, so
// draws need no name lookups. Uniforms the program lacks get -1. Callers receive nullptr for a
// failed key on every call.
Program* ProgramCache::Get(const ProgramKey& key) {
    auto it = Programs.find(key);
    if (it != Programs.end()) return it->second.get();

    const std::string vs = VertexShaderSource(key);
    const std::string gs = GeometryShaderSource(key);
    const std::string fs = FragmentShaderSource(key);
    std::string log;
    const GLuint name = LinkProgram(vs.c_str(), gs.empty() ? nullptr : gs.c_str(), fs.c_str(), log);
    std::unique_ptr<Program> program;
    if (name) {
        program = std::make_unique<Program>();
        program->Name = name;
        const auto at = [&](const char* uniform) { return glGetUniformLocation(name, uniform); };
        program->WorldView = at("uWorldView");
        program->WorldViewProj = at("uWorldViewProj");
        program->MatDiffuse = at("uMatDiffuse");
        program->MatAmbient = at("uMatAmbient");
        program->MatSpecular = at("uMatSpecular");
        program->MatEmissive = at("uMatEmissive");
        program->MatPower = at("uMatPower");
        program->GlobalAmbient = at("uGlobalAmbient");
        program->LightDiffuse = at("uLightDiffuse");
        program->LightSpecular = at("uLightSpecular");
        program->LightAmbient = at("uLightAmbient");
        program->LightPosition = at("uLightPosition");
        program->LightDirection = at("uLightDirection");
        program->LightAttenuation = at("uLightAttenuation");
        program->LightSpot = at("uLightSpot");
        program->TextureFactor = at("uTextureFactor");
        program->AlphaRef = at("uAlphaRef");
        program->PointSize = at("uPointSize");
        program->PointScale = at("uPointScale");
        program->ViewportXform = at("uViewportXform");
        program->DepthRemap = at("uDepthRemap");
    } else {
        // The link log goes to stderr, and the failure itself is still cached below.
        std::fprintf(stderr, "cinderpike: OpenGL rejected a fixed-function program:\n%s\n", log.c_str());
    }
    // A failed key is remembered as nullptr so it is not compiled again.
    Program* result = program.get();
    // The Program lives on the heap, so the returned pointer stays valid as the map grows, until
    // Clear.
    Programs.emplace(key, std::move(program));
    return result;
}

// Deletes each live program, skipping failed null entries, then empties the map. Pointers returned
// by Get are invalid afterwards. The GL calls need the owning context current.
void ProgramCache::Clear() {
    for (auto& [key, program] : Programs)
        if (program) glDeleteProgram(program->Name);
    Programs.clear();
}

} // namespace gfx::gl

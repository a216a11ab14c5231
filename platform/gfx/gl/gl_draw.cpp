// The draw path of the OpenGL device: program selection, uniforms, pipeline
// state, vertex layout and the three draw calls.
#include "platform/gfx/gl/gl_device.h"

#include "platform/gfx/d3dx.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace gfx::gl {

namespace {

// The OpenGL mode of a Direct3D primitive type; false for an unknown type.
bool ModeOf(PrimitiveType type, GLenum& mode) {
    switch (type) {
    case PrimitiveType::PointList:
        mode = GL_POINTS;
        return true;
    case PrimitiveType::LineList:
        mode = GL_LINES;
        return true;
    case PrimitiveType::LineStrip:
        mode = GL_LINE_STRIP;
        return true;
    case PrimitiveType::TriangleList:
        mode = GL_TRIANGLES;
        return true;
    case PrimitiveType::TriangleStrip:
        mode = GL_TRIANGLE_STRIP;
        return true;
    case PrimitiveType::TriangleFan:
        mode = GL_TRIANGLE_FAN;
        return true;
    }
    // This is reached for any value outside the six listed types, and every draw call then returns
    // InvalidCall.
    return false;
}

// A vertex format with a position is set and stride holds one of its vertices.
bool StrideFits(uint32_t fvf, uint32_t stride) {
    // A stride larger than the vertex format's size is accepted and leaves padding after each
    // vertex. Without a position bit there would be no position attribute to bind.
    return (fvf & FVF_POSITION_MASK) != 0 && stride >= FvfStride(fvf);
}

GLenum CompareFunc(uint32_t cmp) {
    // The code relies on CMP_NEVER..CMP_ALWAYS being contiguous and in the same order as
    // GL_NEVER..GL_ALWAYS, so CMP_NEVER+3 maps to GL_NEVER+3, which is GL_LEQUAL. Out-of-range
    // values fall back to GL_LEQUAL.
    if (cmp < CMP_NEVER || cmp > CMP_ALWAYS) return GL_LEQUAL;
    return GL_NEVER + (cmp - CMP_NEVER);
}

GLenum BlendFactor(uint32_t blend, bool dest) {
    switch (blend) {
    case BLEND_ZERO:
        return GL_ZERO;
    case BLEND_ONE:
        return GL_ONE;
    case BLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        // An unknown factor acts as source ONE and destination ZERO, which makes blending a plain
        // replace.
        return dest ? GL_ZERO : GL_ONE;
    }
}

// Direct3D's "both" source factors, which also set the destination.
constexpr uint32_t BlendBothSrcAlpha = 12;
constexpr uint32_t BlendBothInvSrcAlpha = 13;

GLint AddressMode(uint32_t address) {
    switch (address) {
    case TADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        // TADDRESS_WRAP and any unknown mode both repeat.
        return GL_REPEAT;
    }
}

float FloatState(uint32_t bits, float fallback) {
    // Float render states are stored as raw 32-bit patterns; for example 0x3F800000 reinterprets
    // as 1.0f. A NaN or infinite pattern yields the fallback.
    const float f = std::bit_cast<float>(bits);
    return std::isfinite(f) ? f : fallback;
}

// Direct3D's stage operation that blends its arguments by the texture's alpha.
constexpr uint32_t OpBlendTextureAlpha = 13;

bool UsesTexture(uint32_t op, uint32_t arg1, uint32_t arg2) {
    if (op == TOP_DISABLE) return false;
    if (op == OpBlendTextureAlpha) return true;
    // Only the low four bits pick the argument source, so TA_TEXTURE with modifier bits still
    // counts. SELECTARG2 ignores arg1 and SELECTARG1 ignores arg2, so SELECTARG1 with a diffuse
    // arg1 and a texture arg2 does not sample.
    const bool first = op != TOP_SELECTARG2 && (arg1 & 0x0F) == TA_TEXTURE;
    const bool second = op != TOP_SELECTARG1 && (arg2 & 0x0F) == TA_TEXTURE;
    return first || second;
}

uint8_t Byte(uint32_t v) {
    // Clamping keeps a large value from wrapping into a different small one in the 8-bit key
    // field, so 0x101 becomes 0xFF rather than 1.
    return static_cast<uint8_t>(std::min<uint32_t>(v, 0xFF));
}

} // namespace

void GlDevice::RebuildMatrices() {
    // The products multiply in World, View, Projection order, the row-vector convention that
    // transformPoint below also uses.
    WorldView = MatrixMultiply(World, View);
    WorldViewProj = MatrixMultiply(WorldView, Projection);
    MatricesDirty = false;
    // Touch advances the transform group's stamp, and each program re-sends its matrices on its
    // next UploadUniforms.
    Touch(GroupTransform);
}

void GlDevice::RebuildLights() {
    LightBlock block;
    const LightSlot* chosen[3][MaxLights];
    int counts[3] = {};
    int total = 0;
    // Slots are taken in order, and once MaxLights enabled lights are chosen, later enabled ones
    // are dropped.
    for (const LightSlot& slot : Lights) {
        if (!slot.Enabled || total == MaxLights) continue;
        // Every type other than directional or point is treated as a spot light.
        const int kind = slot.Value.Type == LightType::Directional ? 0
                         : slot.Value.Type == LightType::Point     ? 1
                                                                   : 2;
        chosen[kind][counts[kind]++] = &slot;
        ++total;
    }
    // Positions go into view space with View's fourth row as the translation. Directions skip the
    // translation and are renormalized.
    const auto transformPoint = [&](const Vector3& p, float out[3]) {
        for (int j = 0; j < 3; ++j)
            out[j] = p.x * View.m[0][j] + p.y * View.m[1][j] + p.z * View.m[2][j] + View.m[3][j];
    };
    const auto transformDirection = [&](const Vector3& d, float out[3]) {
        for (int j = 0; j < 3; ++j) out[j] = d.x * View.m[0][j] + d.y * View.m[1][j] + d.z * View.m[2][j];
        const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        // A zero-length direction stays zero instead of being divided by zero.
        if (length > 0.0f)
            for (int j = 0; j < 3; ++j) out[j] /= length;
    };
    // i runs across all kinds, so the block lists directional lights first, then point lights,
    // then spot lights. For example, one directional light and two point lights land at 0, 1 and
    // 2.
    int i = 0;
    for (int kind = 0; kind < 3; ++kind) {
        for (int n = 0; n < counts[kind]; ++n, ++i) {
            const Light& light = chosen[kind][n]->Value;
            const auto copy = [](const ColorValue& c, float out[4]) {
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
                out[3] = c.a;
            };
            copy(light.Diffuse, block.Diffuse[i]);
            copy(light.Specular, block.Specular[i]);
            copy(light.Ambient, block.Ambient[i]);
            transformPoint(light.Position, block.Position[i]);
            transformDirection(light.Direction, block.Direction[i]);
            if (kind == 0)
                for (float& c : block.Direction[i]) c = -c; // towards the light
            block.Attenuation[i][0] = light.Attenuation0;
            block.Attenuation[i][1] = light.Attenuation1;
            block.Attenuation[i][2] = light.Attenuation2;
            block.Attenuation[i][3] = light.Range;
            // Theta and Phi are full cone angles, and the shader gets the cosines of their halves.
            // For example, a Theta of π/2 gives cos(π/4) ≈ 0.707.
            block.SpotCone[i][0] = std::cos(light.Theta * 0.5f);
            block.SpotCone[i][1] = std::cos(light.Phi * 0.5f);
            block.SpotCone[i][2] = light.Falloff;
        }
    }
    block.Count = total;
    block.Directional = static_cast<uint8_t>(counts[0]);
    block.Point = static_cast<uint8_t>(counts[1]);
    block.Spot = static_cast<uint8_t>(counts[2]);
    // The per-kind counts are part of the program key, so a change in any of them needs a
    // different program.
    if (block.Directional != LightData.Directional || block.Point != LightData.Point ||
        block.Spot != LightData.Spot)
        KeyDirty = true;
    LightsDirty = false;
    // A light set again with the values it had (as every frame does) sends nothing.
    if (std::memcmp(&block, &LightData, sizeof block) == 0) return;
    LightData = block;
    Touch(GroupLights);
}

ProgramKey GlDevice::BuildKey(bool points) const {
    const auto rs = [&](RenderState s) { return RenderStates[static_cast<uint32_t>(s)]; };
    const auto& stage = StageStates[0];
    const auto tss = [&](TextureStageState t) { return stage[static_cast<uint32_t>(t)]; };

    ProgramKey k;
    // XYZRHW vertices are already in screen space, so they get no normals, lighting, texture
    // generation or point scaling.
    k.Pretransformed = (Fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    k.HasNormal = !k.Pretransformed && (Fvf & FVF_NORMAL);
    k.HasPointSize = (Fvf & FVF_PSIZE) != 0;
    k.HasDiffuse = (Fvf & FVF_DIFFUSE) != 0;
    k.HasSpecular = (Fvf & FVF_SPECULAR) != 0;
    // At most two texture coordinate sets are used, the same cap that BindLayout applies.
    k.TexSets = static_cast<uint8_t>(std::min<uint32_t>((Fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT, 2));

    if (rs(RenderState::Lighting) && !k.Pretransformed) {
        k.Lighting = 1;
        k.DirectionalLights = LightData.Directional;
        k.PointLights = LightData.Point;
        k.SpotLights = LightData.Spot;
        const bool vertexColors = rs(RenderState::ColorVertex) != 0;
        const auto source = [&](RenderState s) -> uint8_t {
            // With ColorVertex off, every color source is the material.
            if (!vertexColors) return SourceMaterial;
            const uint32_t v = rs(s);
            // A vertex color is used only when the vertex format carries it; otherwise the source
            // falls back to the material.
            if (v == MCS_COLOR1 && k.HasDiffuse) return SourceDiffuse;
            if (v == MCS_COLOR2 && k.HasSpecular) return SourceSpecular;
            return SourceMaterial;
        };
        k.DiffuseSource = source(RenderState::DiffuseMaterialSource);
        k.AmbientSource = source(RenderState::AmbientMaterialSource);
        k.EmissiveSource = source(RenderState::EmissiveMaterialSource);
        k.NormalizeNormals = rs(RenderState::NormalizeNormals) != 0;
    }
    k.SpecularEnable = rs(RenderState::SpecularEnable) != 0;
    // SpecularSource keeps the key's default unless lighting, specular and ColorVertex are all on
    // and a matching vertex color exists.
    if (k.Lighting && k.SpecularEnable) {
        k.LocalViewer = rs(RenderState::LocalViewer) != 0;
        const uint32_t v = rs(RenderState::SpecularMaterialSource);
        if (rs(RenderState::ColorVertex)) {
            if (v == MCS_COLOR1 && k.HasDiffuse) k.SpecularSource = SourceDiffuse;
            if (v == MCS_COLOR2 && k.HasSpecular) k.SpecularSource = SourceSpecular;
        }
    }

    const uint32_t colorOp = tss(TextureStageState::ColorOp);
    k.ColorOp = Byte(colorOp);
    // With the stage disabled its arguments stay at the key's defaults, so stale argument states
    // cannot split one program into several.
    if (colorOp != TOP_DISABLE) {
        k.ColorArg1 = Byte(tss(TextureStageState::ColorArg1));
        k.ColorArg2 = Byte(tss(TextureStageState::ColorArg2));
        k.AlphaOp = Byte(tss(TextureStageState::AlphaOp));
        k.AlphaArg1 = Byte(tss(TextureStageState::AlphaArg1));
        k.AlphaArg2 = Byte(tss(TextureStageState::AlphaArg2));
        const bool sampled = UsesTexture(k.ColorOp, k.ColorArg1, k.ColorArg2) ||
                             UsesTexture(k.AlphaOp, k.AlphaArg1, k.AlphaArg2);
        // Texturing needs both a bound texture and an operation that reads it.
        k.Textured = Textures[0] && sampled;
    }
    if (k.Textured) {
        const uint32_t index = tss(TextureStageState::TexCoordIndex);
        // TexCoordIndex holds the generation mode in its high 16 bits and the coordinate set in
        // its low 16. A mode above TexGenReflection, or any mode with pretransformed vertices,
        // becomes 0.
        const uint32_t gen = index >> 16;
        k.TexCoordGen = static_cast<uint8_t>(k.Pretransformed || gen > TexGenReflection ? 0u : gen);
        k.TexCoordSet = Byte(index & 0xFFFF);
    }
    if (rs(RenderState::AlphaTestEnable)) {
        const uint32_t func = rs(RenderState::AlphaFunc);
        // ALWAYS and out-of-range functions leave AlphaTest at its default, so no alpha-test
        // variant is built for them.
        if (func >= CMP_NEVER && func < CMP_ALWAYS) k.AlphaTest = static_cast<uint8_t>(func);
    }
    k.Flat = rs(RenderState::ShadeMode) == SHADE_FLAT;
    if (points) {
        k.Points = 1;
        k.PointSprite = rs(RenderState::PointSpriteEnable) != 0;
        // Pretransformed points are never distance-scaled.
        k.PointScale = rs(RenderState::PointScaleEnable) != 0 && !k.Pretransformed;
    }
    return k;
}

PipelineState GlDevice::BuildPipeline(bool points) const {
    const auto rs = [&](RenderState s) { return RenderStates[static_cast<uint32_t>(s)]; };
    PipelineState p;
    // Without a depth surface, the depth test is off whatever ZEnable says.
    p.DepthTest = DepthSurface && rs(RenderState::ZEnable) != ZB_FALSE;
    p.DepthFunc = CompareFunc(rs(RenderState::ZFunc));
    p.DepthMask = rs(RenderState::ZWriteEnable) != 0;
    // Window y equals Direct3D's screen y, so OpenGL's counter-clockwise (its
    // front) is what a viewer sees as clockwise.
    const uint32_t cull = rs(RenderState::CullMode);
    // Points are never culled; any cull mode other than CW or CCW means no culling.
    p.Cull = !points && (cull == CULL_CW || cull == CULL_CCW);
    p.CullFace = cull == CULL_CW ? GL_FRONT : GL_BACK;
    p.Blend = rs(RenderState::AlphaBlendEnable) != 0;
    const uint32_t src = rs(RenderState::SrcBlend);
    // A "both" mode ignores DestBlend and sets the destination to the source's inverse.
    // BlendBothSrcAlpha gives SRC_ALPHA with ONE_MINUS_SRC_ALPHA, and BlendBothInvSrcAlpha gives
    // the reverse.
    if (src == BlendBothSrcAlpha || src == BlendBothInvSrcAlpha) {
        p.BlendSrc = src == BlendBothSrcAlpha ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
        p.BlendDst = src == BlendBothSrcAlpha ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    } else {
        p.BlendSrc = BlendFactor(src, false);
        p.BlendDst = BlendFactor(rs(RenderState::DestBlend), true);
    }
    // A target without alpha has alpha 1 as Direct3D sees it, whatever OpenGL
    // stored there: its destination-alpha factors are constants.
    if (ColorSurface->Texture().IsOpaque()) {
        const auto constant = [](GLenum f) {
            switch (f) {
            case GL_DST_ALPHA:
                return GLenum(GL_ONE);
            case GL_ONE_MINUS_DST_ALPHA:
                return GLenum(GL_ZERO);
            case GL_SRC_ALPHA_SATURATE:
                return GLenum(GL_ZERO);
            default:
                return f;
            }
        };
        p.BlendSrc = constant(p.BlendSrc);
        p.BlendDst = constant(p.BlendDst);
    }
    const uint32_t fill = rs(RenderState::FillMode);
    // Any fill value other than point or wireframe fills solid.
    p.PolygonMode = fill == FILL_POINT ? GL_POINT : fill == FILL_WIREFRAME ? GL_LINE : GL_FILL;
    p.Viewport = {static_cast<GLint>(CurrentViewport.X), static_cast<GLint>(CurrentViewport.Y),
                  static_cast<GLint>(CurrentViewport.Width), static_cast<GLint>(CurrentViewport.Height)};
    p.DepthRange = {CurrentViewport.MinZ, CurrentViewport.MaxZ};
    return p;
}

GLuint GlDevice::CurrentSampler() {
    // The cached sampler is reused until a stage-state change sets SamplerDirty.
    if (!SamplerDirty) return Sampler;
    const auto& stage = StageStates[0];
    const auto tss = [&](TextureStageState t) { return stage[static_cast<uint32_t>(t)]; };
    // Address modes are clamped to 7 so each fits its 3-bit field in the key.
    const uint32_t addressU = std::min<uint32_t>(tss(TextureStageState::AddressU), 7);
    const uint32_t addressV = std::min<uint32_t>(tss(TextureStageState::AddressV), 7);
    const bool magLinear = tss(TextureStageState::MagFilter) >= TEXF_LINEAR;
    const bool minLinear = tss(TextureStageState::MinFilter) >= TEXF_LINEAR;
    // Mip filters above TEXF_LINEAR are treated as linear.
    const uint32_t mip = std::min<uint32_t>(tss(TextureStageState::MipFilter), TEXF_LINEAR);
    const bool border = addressU == TADDRESS_BORDER || addressV == TADDRESS_BORDER;
    // The border color enters the key only when a border mode uses it, so samplers that differ
    // only in an unused color are shared.
    const uint32_t borderColor = border ? tss(TextureStageState::BorderColor) : 0;
    // The key packs U into bits 0–2, V into 3–5, mag into 6, min into 7, mip from bit 8, and the
    // border color into bits 32–63.
    const uint64_t key = uint64_t{borderColor} << 32 | addressU | addressV << 3 | uint32_t{magLinear} << 6 |
                         uint32_t{minLinear} << 7 | mip << 8;
    auto it = Samplers.find(key);
    // One sampler object is created per distinct key and kept in Samplers.
    if (it == Samplers.end()) {
        GLuint sampler = 0;
        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(addressU));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(addressV));
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        // A mip filter other than TEXF_POINT or TEXF_LINEAR keeps a non-mipmapped minification
        // filter.
        GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mip == TEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mip == TEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        if (border) {
            const ColorValue color = ColorFromArgb(borderColor);
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, &color.r);
        }
        it = Samplers.emplace(key, sampler).first;
    }
    Sampler = it->second;
    SamplerDirty = false;
    return Sampler;
}

void GlDevice::UploadUniforms(Program& p) {
    const auto rs = [&](RenderState s) { return RenderStates[static_cast<uint32_t>(s)]; };
    // Each program keeps its own stamp per uniform group. Only groups whose device stamp has moved
    // since this program last uploaded them are re-sent, so switching programs re-sends only what
    // that program missed.
    if (p.Stamps[GroupTransform] != Stamps[GroupTransform]) {
        if (p.WorldView >= 0) glUniformMatrix4fv(p.WorldView, 1, GL_FALSE, &WorldView.m[0][0]);
        if (p.WorldViewProj >= 0) glUniformMatrix4fv(p.WorldViewProj, 1, GL_FALSE, &WorldViewProj.m[0][0]);
        p.Stamps[GroupTransform] = Stamps[GroupTransform];
    }
    // A location of -1 (a uniform the program does not have, or one its
    // compiler dropped) is never sent.
    const auto vec4 = [](GLint location, const float* v) {
        if (location >= 0) glUniform4fv(location, 1, v);
    };
    if (p.Stamps[GroupMaterial] != Stamps[GroupMaterial]) {
        vec4(p.MatDiffuse, &CurrentMaterial.Diffuse.r);
        vec4(p.MatAmbient, &CurrentMaterial.Ambient.r);
        vec4(p.MatSpecular, &CurrentMaterial.Specular.r);
        vec4(p.MatEmissive, &CurrentMaterial.Emissive.r);
        if (p.MatPower >= 0) glUniform1f(p.MatPower, CurrentMaterial.Power);
        if (p.GlobalAmbient >= 0) {
            // The Ambient render state is a packed ARGB value expanded to floats.
            const ColorValue ambient = ColorFromArgb(rs(RenderState::Ambient));
            glUniform4fv(p.GlobalAmbient, 1, &ambient.r);
        }
        p.Stamps[GroupMaterial] = Stamps[GroupMaterial];
    }
    if (p.Stamps[GroupLights] != Stamps[GroupLights]) {
        // The program was built for exactly these light counts (BuildKey).
        const GLsizei n = LightData.Count;
        // With no lights nothing is sent, but the program's stamp still advances.
        if (n > 0) {
            const auto vec4s = [n](GLint location, const float* v) {
                // Each LightBlock array is contiguous with one row per light, so one call sends
                // all n rows.
                if (location >= 0) glUniform4fv(location, n, v);
            };
            const auto vec3s = [n](GLint location, const float* v) {
                if (location >= 0) glUniform3fv(location, n, v);
            };
            vec4s(p.LightDiffuse, &LightData.Diffuse[0][0]);
            vec4s(p.LightSpecular, &LightData.Specular[0][0]);
            vec4s(p.LightAmbient, &LightData.Ambient[0][0]);
            vec3s(p.LightPosition, &LightData.Position[0][0]);
            vec3s(p.LightDirection, &LightData.Direction[0][0]);
            vec4s(p.LightAttenuation, &LightData.Attenuation[0][0]);
            vec3s(p.LightSpot, &LightData.SpotCone[0][0]);
        }
        p.Stamps[GroupLights] = Stamps[GroupLights];
    }
    if (p.Stamps[GroupStage] != Stamps[GroupStage]) {
        const ColorValue factor = ColorFromArgb(rs(RenderState::TextureFactor));
        if (p.TextureFactor >= 0) glUniform4fv(p.TextureFactor, 1, &factor.r);
        // Only the low byte of AlphaRef is used, sent as a float from 0 to 255.
        if (p.AlphaRef >= 0) glUniform1f(p.AlphaRef, static_cast<float>(rs(RenderState::AlphaRef) & 0xFF));
        p.Stamps[GroupStage] = Stamps[GroupStage];
    }
    if (p.Stamps[GroupPoint] != Stamps[GroupPoint]) {
        if (p.PointSize >= 0) {
            // One vec4 holds the point size, its minimum, its maximum capped at 1024, and the
            // viewport height. Non-finite states fall back to 1, 0 and 64.
            const float size[4] = {FloatState(rs(RenderState::PointSize), 1.0f),
                                   FloatState(rs(RenderState::PointSizeMin), 0.0f),
                                   std::min(FloatState(rs(RenderState::PointSizeMax), 64.0f), 1024.0f),
                                   static_cast<float>(CurrentViewport.Height)};
            glUniform4fv(p.PointSize, 1, size);
        }
        if (p.PointScale >= 0)
            glUniform3f(p.PointScale, FloatState(rs(RenderState::PointScaleA), 1.0f),
                        FloatState(rs(RenderState::PointScaleB), 0.0f),
                        FloatState(rs(RenderState::PointScaleC), 0.0f));
        p.Stamps[GroupPoint] = Stamps[GroupPoint];
    }
    if (p.Stamps[GroupViewport] != Stamps[GroupViewport]) {
        // The uniform sends the viewport origin and 2/size per axis; for example, a width of 640
        // gives 0.003125.
        if (p.ViewportXform >= 0)
            glUniform4f(p.ViewportXform, static_cast<float>(CurrentViewport.X),
                        static_cast<float>(CurrentViewport.Y),
                        2.0f / static_cast<float>(CurrentViewport.Width),
                        2.0f / static_cast<float>(CurrentViewport.Height));
        if (p.DepthRemap >= 0) {
            const float range = CurrentViewport.MaxZ - CurrentViewport.MinZ;
            // The remap sends MinZ and 1/(MaxZ−MinZ): a 0..1 range gives (0, 1) and 0.5..1 gives
            // (0.5, 2). A range under 1e-6 sends 0 instead of dividing by it.
            glUniform2f(p.DepthRemap, CurrentViewport.MinZ, std::fabs(range) > 1e-6f ? 1.0f / range : 0.0f);
        }
        p.Stamps[GroupViewport] = Stamps[GroupViewport];
    }
}

bool GlDevice::PrepareDraw(bool points) {
    MakeCurrent();
    // Apply-all discards every cache, so each draw rebuilds and re-sends all state.
    const bool all = ApplyAllStates();
    if (all) {
        State.Invalidate();
        KeyDirty = PipelineDirty = SamplerDirty = MatricesDirty = LightsDirty = true;
    }
    // Switching between points and other primitives changes the key's Points fields and the
    // pipeline's culling.
    if (points != LastPoints) {
        LastPoints = points;
        KeyDirty = PipelineDirty = true;
    }
    // Matrices and lights are rebuilt before the key, because BuildKey reads LightData's counts
    // and RebuildLights can set KeyDirty.
    if (MatricesDirty) RebuildMatrices();
    if (LightsDirty) RebuildLights();
    if (KeyDirty) {
        Key = BuildKey(points);
        CurrentProgram = Programs.Get(Key);
        KeyDirty = false;
    }
    // When Programs.Get yields no program, the draw fails with DriverInternalError.
    if (!CurrentProgram) return false;
    // Zeroing the program's stamps makes UploadUniforms treat every group as not yet uploaded to
    // this program.
    if (all) std::fill(std::begin(CurrentProgram->Stamps), std::end(CurrentProgram->Stamps), 0);
    // The program must be in use first, because glUniform calls write to the current program.
    State.UseProgram(CurrentProgram->Name);
    UploadUniforms(*CurrentProgram);
    if (PipelineDirty) {
        DrawState = BuildPipeline(points);
        PipelineDirty = false;
    }
    State.BindDrawFramebuffer(TargetFramebuffer);
    State.Apply(DrawState);
    // The texture and sampler are bound only when the program samples stage 0.
    if (Key.Textured) {
        State.BindTexture(static_cast<GlTexture*>(Textures[0].get())->Name());
        State.BindSampler(CurrentSampler());
    }
    return true;
}

VertexArraySet::Entry& GlDevice::BindLayout(VertexArraySet& arrays, GLuint buffer, uint32_t fvf,
                                            uint32_t stride) {
    VertexArraySet::Entry* entry = nullptr;
    // Each buffer keeps one vertex array per fvf-and-stride pair, found by a linear search.
    for (VertexArraySet::Entry& e : arrays.Entries)
        if (e.Fvf == fvf && e.Stride == stride) entry = &e;
    const bool made = !entry;
    if (made) {
        arrays.Entries.push_back({fvf, stride, 0, 0});
        entry = &arrays.Entries.back();
        glGenVertexArrays(1, &entry->Name);
    }
    State.BindVertexArray(entry->Name);
    // An existing array keeps its attribute setup, so pointers are specified again only for a new
    // array or under apply-all.
    if (!made && !ApplyAllStates()) return *entry;
    State.BindArrayBuffer(buffer);
    uint32_t enabled = 0;
    // Offsets build up in format order: position, normal, point size, diffuse, specular, texture
    // sets. For example, XYZ|NORMAL|DIFFUSE|TEX1 puts them at 0, 12, 24 and 28, for a 36-byte
    // vertex.
    uintptr_t offset = 0;
    const auto attribute = [&](GLuint location, GLint size, GLenum type, GLboolean normalized,
                               uintptr_t bytes) {
        glVertexAttribPointer(location, size, type, normalized, static_cast<GLsizei>(stride),
                              reinterpret_cast<const void*>(offset));
        enabled |= 1u << location;
        offset += bytes;
    };
    if ((fvf & FVF_POSITION_MASK) == FVF_XYZRHW)
        attribute(AttrPosition, 4, GL_FLOAT, GL_FALSE, 16);
    else
        attribute(AttrPosition, 3, GL_FLOAT, GL_FALSE, 12);
    if (fvf & FVF_NORMAL) attribute(AttrNormal, 3, GL_FLOAT, GL_FALSE, 12);
    if (fvf & FVF_PSIZE) attribute(AttrPointSize, 1, GL_FLOAT, GL_FALSE, 4);
    // 0xAARRGGBB in memory is B, G, R, A: OpenGL's BGRA size swizzles it.
    if (fvf & FVF_DIFFUSE) attribute(AttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
    if (fvf & FVF_SPECULAR) attribute(AttrSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
    const uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    // Only two sets are bound, and the stride skips any further sets' bytes.
    for (uint32_t set = 0; set < std::min(sets, 2u); ++set)
        attribute(AttrTex0 + set, 2, GL_FLOAT, GL_FALSE, 8);
    // Only locations up to AttrTex1 are enabled or disabled here.
    for (GLuint location = 0; location <= AttrTex1; ++location) {
        if (enabled & (1u << location))
            glEnableVertexAttribArray(location);
        else if (!made)
            glDisableVertexAttribArray(location); // a new array starts with all off
    }
    // Applying everything binds the index buffer again too.
    entry->IndexSerial = 0;
    return *entry;
}

Result GlDevice::StreamUp(const void* data, uint32_t bytes, uint32_t stride, uint32_t& firstVertex) {
    // The head is rounded up to a multiple of the stride so that firstVertex is exact; for
    // example, a head of 100 with a stride of 24 writes at 120 as vertex 5.
    uint64_t offset = (uint64_t{RingHead} + stride - 1) / stride * stride;
    State.BindArrayBuffer(Ring);
    if (offset + bytes > RingCapacity) {
        // Fresh storage: draws still reading the old one need not finish first.
        while (RingCapacity < bytes) RingCapacity *= 2;
        glBufferData(GL_ARRAY_BUFFER, RingCapacity, nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    void* target =
        glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), bytes,
                         GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (target) {
        std::memcpy(target, data, bytes);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    } else {
        // If mapping fails, the same bytes go up with a plain sub-data upload.
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), bytes, data);
    }
    RingHead = static_cast<uint32_t>(offset + bytes);
    firstVertex = static_cast<uint32_t>(offset / stride);
    return Ok;
}

Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    GLenum mode = GL_POINTS;
    if (!ModeOf(type, mode)) return err::InvalidCall;
    if (primitiveCount == 0) return Ok;
    if (!Stream || !StrideFits(Fvf, StreamStride)) return err::InvalidCall;
    auto* buffer = static_cast<GlVertexBuffer*>(Stream.get());
    const uint64_t count = VerticesOf(type, primitiveCount);
    // The check is done in 64 bits, so startVertex plus the count cannot overflow; it must fit the
    // buffer's whole vertices.
    if (uint64_t{startVertex} + count > buffer->Size() / StreamStride) return err::InvalidCall;
    if (!PrepareDraw(mode == GL_POINTS)) return err::DriverInternalError;
    BindLayout(buffer->Arrays(), buffer->Name(), Fvf, StreamStride);
    glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
    return Ok;
}

Result GlDevice::DrawIndexedPrimitive(PrimitiveType type, uint32_t, uint32_t, uint32_t startIndex,
                                      uint32_t primitiveCount) {
    GLenum mode = GL_POINTS;
    if (!ModeOf(type, mode)) return err::InvalidCall;
    if (primitiveCount == 0) return Ok;
    if (!Stream || !Indices || !StrideFits(Fvf, StreamStride)) return err::InvalidCall;
    auto* buffer = static_cast<GlVertexBuffer*>(Stream.get());
    auto* indices = static_cast<GlIndexBuffer*>(Indices.get());
    const uint64_t count = VerticesOf(type, primitiveCount);
    // BaseVertex must fit the GLint that glDrawElementsBaseVertex takes.
    if (uint64_t{startIndex} + count > indices->IndexCount() || BaseVertex > INT_MAX) return err::InvalidCall;
    // Every index must name a vertex of the buffer; the whole buffer's largest
    // index settles most draws without a scan.
    const uint64_t vertices = buffer->Size() / StreamStride;
    // The range is scanned only when the whole buffer's maximum could reach past the end. For
    // example, with 100 vertices, a BaseVertex of 0 and an overall maximum of 50, the draw passes
    // without a scan.
    if (uint64_t{BaseVertex} + indices->MaxIndexOverall() >= vertices &&
        uint64_t{BaseVertex} + indices->MaxIndex(startIndex, static_cast<uint32_t>(count)) >= vertices)
        return err::InvalidCall;
    if (!PrepareDraw(mode == GL_POINTS)) return err::DriverInternalError;
    VertexArraySet::Entry& layout = BindLayout(buffer->Arrays(), buffer->Name(), Fvf, StreamStride);
    // The index buffer binding belongs to the bound vertex array.
    if (layout.IndexSerial != indices->Serial()) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->Name());
        layout.IndexSerial = indices->Serial();
    }
    const uint32_t size = indices->IndexSize();
    glDrawElementsBaseVertex(
        mode, static_cast<GLsizei>(count), size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(uintptr_t{startIndex} * size), static_cast<GLint>(BaseVertex));
    return Ok;
}

Result GlDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                                 uint32_t stride) {
    GLenum mode = GL_POINTS;
    if (!ModeOf(type, mode) || !vertexData) return err::InvalidCall;
    if (primitiveCount == 0) return Ok;
    if (!StrideFits(Fvf, stride)) return err::InvalidCall;
    const uint64_t count = VerticesOf(type, primitiveCount);
    const uint64_t bytes = count * stride;
    // User-pointer draws over MaxUpBytes are rejected before any upload.
    if (bytes > MaxUpBytes) return err::InvalidCall;
    if (!PrepareDraw(mode == GL_POINTS)) return err::DriverInternalError;
    uint32_t first = 0;
    StreamUp(vertexData, static_cast<uint32_t>(bytes), stride, first);
    // The ring's arrays are found by fvf and stride with zero-based pointers, and the upload
    // position reaches the draw through first.
    BindLayout(RingArrays, Ring, Fvf, stride);
    glDrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count));
    return Ok;
}

} // namespace gfx::gl

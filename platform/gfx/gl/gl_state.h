// platform/gfx/gl state cache: the OpenGL state one device context draws with.
//
// The fixed-function pipeline state of a draw or a clear is one struct
// (PipelineState) that the device builds from its Direct3D render states and
// hands to StateCache::Apply, which calls OpenGL only for the fields that
// differ from what the context already has. Object bindings (framebuffers,
// program, vertex array, texture unit 0, sampler, buffers) go through the same
// cache, so code that binds something to upload or read back leaves the cache
// true. Invalidate() forgets everything; the next Apply and binds set it all
// again, which is both how a host toolkit's context is re-entered and the
// debug switch that re-applies every state at every draw.
//
// Coordinates are OpenGL window coordinates of the bound framebuffer, which
// the device keeps equal to Direct3D's (row 0 at the top) by drawing with
// clip-space y negated. Used by the OpenGL device only.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>

namespace gfx::gl {

struct PipelineState {
    bool DepthTest = false;
    GLenum DepthFunc = GL_LEQUAL;
    bool DepthMask = true;
    bool Cull = false;
    GLenum CullFace = GL_BACK;
    bool Blend = false;
    GLenum BlendSrc = GL_ONE;
    GLenum BlendDst = GL_ZERO;
    GLenum PolygonMode = GL_FILL;
    bool Scissor = false;
    std::array<GLint, 4> ScissorBox{};
    std::array<GLint, 4> Viewport{};
    std::array<float, 2> DepthRange{0.0f, 1.0f};

    bool operator==(const PipelineState&) const = default;
};

class StateCache {
public:
    // Forgets what the context holds: every later call sets its state again.
    void Invalidate();

    void Apply(const PipelineState& want);
    const PipelineState& Current() const { return State; }

    void BindDrawFramebuffer(GLuint framebuffer);
    void BindReadFramebuffer(GLuint framebuffer);
    void UseProgram(GLuint program);
    void BindVertexArray(GLuint vertexArray);
    void BindArrayBuffer(GLuint buffer);
    // Texture unit 0, the only one the device samples from.
    void BindTexture(GLuint texture);
    void BindSampler(GLuint sampler);

    // OpenGL unbinds a deleted object; the cache follows so a reused name is
    // bound again.
    void ForgetFramebuffer(GLuint framebuffer);
    void ForgetProgram(GLuint program);
    void ForgetVertexArray(GLuint vertexArray);
    void ForgetBuffer(GLuint buffer);
    void ForgetTexture(GLuint texture);
    void ForgetSampler(GLuint sampler);

private:
    static constexpr GLuint Unknown = ~0u;

    bool Known = false;
    PipelineState State;
    GLuint DrawFramebuffer = Unknown;
    GLuint ReadFramebuffer = Unknown;
    GLuint Program = Unknown;
    GLuint VertexArray = Unknown;
    GLuint ArrayBuffer = Unknown;
    GLuint Texture = Unknown;
    GLuint Sampler = Unknown;
};

} // namespace gfx::gl

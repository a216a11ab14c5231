// The OpenGL state cache: applies a PipelineState by difference.
#include "platform/gfx/gl/gl_state.h"

namespace gfx::gl {

namespace {

void Enable(GLenum cap, bool on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

} // namespace

void StateCache::Invalidate() {
    // Known false makes the next Apply send every state. Marking each binding Unknown makes the
    // next bind of each kind reach OpenGL.
    Known = false;
    DrawFramebuffer = ReadFramebuffer = Program = VertexArray = ArrayBuffer = Texture = Sampler = Unknown;
}

void StateCache::Apply(const PipelineState& want) {
    const bool all = !Known;
    // Runs on the first Apply after Invalidate.
    if (all) {
        // State the device never changes, set whenever the context is entered.
        glFrontFace(GL_CCW);
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_DITHER);
        glDisable(GL_MULTISAMPLE);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_PRIMITIVE_RESTART);
        glDisable(GL_RASTERIZER_DISCARD);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glDisable(GL_COLOR_LOGIC_OP);
        glBlendEquation(GL_FUNC_ADD);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Every texture and sampler binding of the cache uses unit 0, so this unit is never
        // changed after this.
        glActiveTexture(GL_TEXTURE0);
        Known = true;
    }
    PipelineState& have = State;
    if (all || want.DepthTest != have.DepthTest) Enable(GL_DEPTH_TEST, want.DepthTest);
    if (all || want.DepthFunc != have.DepthFunc) glDepthFunc(want.DepthFunc);
    if (all || want.DepthMask != have.DepthMask) glDepthMask(want.DepthMask ? GL_TRUE : GL_FALSE);
    if (all || want.Cull != have.Cull) Enable(GL_CULL_FACE, want.Cull);
    if (all || want.CullFace != have.CullFace) glCullFace(want.CullFace);
    if (all || want.Blend != have.Blend) Enable(GL_BLEND, want.Blend);
    // glBlendFunc sets both factors, so a change to either one sends the pair.
    if (all || want.BlendSrc != have.BlendSrc || want.BlendDst != have.BlendDst)
        glBlendFunc(want.BlendSrc, want.BlendDst);
    if (all || want.PolygonMode != have.PolygonMode) glPolygonMode(GL_FRONT_AND_BACK, want.PolygonMode);
    if (all || want.Scissor != have.Scissor) Enable(GL_SCISSOR_TEST, want.Scissor);
    if (all || want.ScissorBox != have.ScissorBox)
        glScissor(want.ScissorBox[0], want.ScissorBox[1], want.ScissorBox[2], want.ScissorBox[3]);
    if (all || want.Viewport != have.Viewport)
        glViewport(want.Viewport[0], want.Viewport[1], want.Viewport[2], want.Viewport[3]);
    if (all || want.DepthRange != have.DepthRange) glDepthRange(want.DepthRange[0], want.DepthRange[1]);
    // The copy records what OpenGL now holds. A state changed behind the cache's back would make
    // later differences wrong.
    have = want;
}

void StateCache::BindDrawFramebuffer(GLuint framebuffer) {
    if (DrawFramebuffer == framebuffer) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    DrawFramebuffer = framebuffer;
}

void StateCache::BindReadFramebuffer(GLuint framebuffer) {
    if (ReadFramebuffer == framebuffer) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    ReadFramebuffer = framebuffer;
}

void StateCache::UseProgram(GLuint program) {
    if (Program == program) return;
    glUseProgram(program);
    Program = program;
}

void StateCache::BindVertexArray(GLuint vertexArray) {
    if (VertexArray == vertexArray) return;
    glBindVertexArray(vertexArray);
    VertexArray = vertexArray;
}

void StateCache::BindArrayBuffer(GLuint buffer) {
    if (ArrayBuffer == buffer) return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    ArrayBuffer = buffer;
}

void StateCache::BindTexture(GLuint texture) {
    if (Texture == texture) return;
    // Before the first Apply after Invalidate, the active unit is not yet known to be 0, so it is
    // set here.
    if (!Known) glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    Texture = texture;
}

void StateCache::BindSampler(GLuint sampler) {
    if (Sampler == sampler) return;
    glBindSampler(0, sampler);
    Sampler = sampler;
}

// Each Forget clears a cached name that is being deleted, because OpenGL can give the same name to
// a new object whose bind must not be skipped.
void StateCache::ForgetFramebuffer(GLuint framebuffer) {
    if (DrawFramebuffer == framebuffer) DrawFramebuffer = Unknown;
    if (ReadFramebuffer == framebuffer) ReadFramebuffer = Unknown;
}

void StateCache::ForgetProgram(GLuint program) {
    if (Program == program) Program = Unknown;
}

void StateCache::ForgetVertexArray(GLuint vertexArray) {
    if (VertexArray == vertexArray) VertexArray = Unknown;
}

void StateCache::ForgetBuffer(GLuint buffer) {
    if (ArrayBuffer == buffer) ArrayBuffer = Unknown;
}

void StateCache::ForgetTexture(GLuint texture) {
    if (Texture == texture) Texture = Unknown;
}

void StateCache::ForgetSampler(GLuint sampler) {
    if (Sampler == sampler) Sampler = Unknown;
}

} // namespace gfx::gl

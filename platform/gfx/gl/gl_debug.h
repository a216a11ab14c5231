// Internal to platform/gfx/gl (and its render tests): the debug switch of the
// OpenGL device's state caching.
//
// With it on, every draw re-applies all OpenGL state, uniforms and the vertex
// layout instead of only what changed, so a caching bug shows up as a
// difference between pictures drawn with and without it. It starts on when the
// environment variable CINDERPIKE_GL_APPLY_ALL is 1. No OpenGL headers here.
#pragma once

namespace gfx::gl {

void SetApplyAllStates(bool on);
bool ApplyAllStates();

} // namespace gfx::gl

// Internal to platform/gfx: the Direct3D 8 rules both backends apply, kept in
// one place so the OpenGL and recording devices cannot drift apart.
//
// Which formats are colour (all stored as 32-bit 0xAARRGGBB) or depth, how
// many vertices a draw reads, the checks of lock rectangles, buffer ranges and
// viewports, mip chain lengths, the cap on vertices drawn from memory, and the
// states of a new or reset device. Used by gl/, recording/ and the image
// loader; the engine never includes it.
#pragma once

#include "platform/gfx/types.h"

#include <array>
#include <bit>
#include <cstdint>

namespace gfx {

constexpr uint32_t RenderStateSlots = 256; // render state numbers are below this
constexpr uint32_t StageCount = 8;
constexpr uint32_t StageStateSlots = 32; // texture stage state numbers are below this

using RenderStateArray = std::array<uint32_t, RenderStateSlots>;
using StageStateArray = std::array<std::array<uint32_t, StageStateSlots>, StageCount>;

// Direct3D 8's render states of a new or reset device; z is on when it has a
// depth buffer.
void SetDefaultRenderStates(RenderStateArray& states, bool hasDepth);
// Stage 0 modulates texture and current colour and selects the texture's
// alpha; the other stages are off.
void SetDefaultStageStates(StageStateArray& stages);
// The light LightEnable turns on when none was set: white, directional, along +z.
Light DefaultLight();

bool IsColorFormat(Format format);
bool IsDepthFormat(Format format);
// Colour formats with an alpha channel; the others read alpha as 0xFF.
bool HasAlpha(Format format);

// Levels of a full mip chain down to 1 x 1.
uint32_t FullMipChain(uint32_t width, uint32_t height);

// Vertices a draw of count primitives reads; 0 for an unknown type.
uint64_t VerticesOf(PrimitiveType type, uint32_t count);

// The most vertex bytes one DrawPrimitiveUP takes.
constexpr uint64_t MaxUpBytes = uint64_t{64} << 20;

// The rectangle a surface lock covers: the whole surface for nullptr, else the
// rectangle when it is non-empty and inside width x height.
bool LockArea(const Rect* rect, uint32_t width, uint32_t height, Rect& area);
// A buffer lock of size bytes at offset (0: to the end) within length bytes;
// false when it starts at or past the end or reaches beyond it.
bool LockRange(uint32_t offset, uint32_t size, uint32_t length, uint32_t& end);
// A non-empty viewport inside a width x height target with MinZ and MaxZ in 0..1.
bool ViewportInside(const Viewport& viewport, uint32_t width, uint32_t height);

inline uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

} // namespace gfx

// e_d3ddef: the engine's one vertex layout and the textured quads and
// camera-facing triangles drawn from memory with it.
//
// TEngineVertex is 36 bytes: position, normal, 0xAARRGGBB diffuse colour and
// one texture pair (vertex format 0x152); positions are untransformed, so the
// device's world, view and projection apply. A TEngineQuad is four vertices in
// triangle-strip order, drawn as (0, 1, 2) and (1, 2, 3). Users: the splash
// picture, the light map and light patches, the car's shadow, the particles,
// the console panel.
#pragma once

#include "engine/core/kvvector3d.h"
#include "platform/gfx/device.h"

#include <cstdint>

struct TEngineVertex {
    float X = 0, Y = 0, Z = 0;
    TVector3D Normal;
    uint32_t Color = 0;
    float U = 0, V = 0;
};
static_assert(sizeof(TEngineVertex) == 36, "the engine vertex is 36 bytes");

constexpr uint32_t EngineVertexFormat = gfx::FVF_ENGINE_VERTEX;
constexpr uint32_t EngineVertexSize = sizeof(TEngineVertex);

struct TEngineQuad {
    TEngineVertex V[4];
};

// Texture corners (0,0), (1,0), (0,1), (1,1); z 0 and opaque white on all four.
// X, Y and the normals are left as they are.
void QuadInit(TEngineQuad& q);
void QuadSetColor(TEngineQuad& q, uint32_t color);
// Centres the quad on (x, y), width by height, turned counter-clockwise by
// angle (radians); corner 0 is the low-x, low-y corner before the turn.
void QuadSetRect(TEngineQuad& q, float x, float y, float width, float height, float angle);
// Stream 0 to no buffer and the engine vertex format, before drawing quads.
void QuadSetup(gfx::Device& device);
// Binds texture to stage 0 and draws the quad from memory; no other state.
void QuadDraw(const TEngineQuad& q, gfx::Device& device, const gfx::TexturePtr& texture);
// An equilateral triangle centred on (x, y, z) in the plane perpendicular to
// axis (a unit vector), corners |radius * scale| away, turned by angle; its
// texture triangle contains the whole unit square. Colours are left alone.
void BillboardTriangle(TEngineVertex (&tri)[3], const TVector3D& radius, const TVector3D& axis, float x,
                       float y, float z, float angle, float scale);
// The bits of f, for render states whose value is a float.
uint32_t FloatToDWord(float f);

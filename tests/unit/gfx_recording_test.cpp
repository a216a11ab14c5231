// The recording device: Direct3D 8 states, memory resources and surfaces, and
// the call log that drawing tests assert on.
#include "platform/gfx/d3dx.h"
#include "platform/gfx/recording/recording_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

namespace {

using namespace gfx;
using ::testing::ElementsAre;

// Builds windowed present parameters where a depth format other than Format::Unknown both turns on
// the auto depth-stencil and chooses its format. Params(w, h) alone therefore gives a device with
// no depth buffer, which the ZB_FALSE, NotFound and refused-clear cases below depend on.
PresentParameters Params(uint32_t width, uint32_t height, Format depth = Format::Unknown) {
    PresentParameters p;
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.Windowed = true;
    p.EnableAutoDepthStencil = depth != Format::Unknown;
    p.AutoDepthStencilFormat = depth;
    return p;
}

// Returns the raw bit pattern of a float, because float render states such as PointSize travel as
// uint32_t values. memcpy copies the bytes without the aliasing a pointer cast would need;
// FloatBits(1.0f) is the value the defaults test expects for PointSize and PointScaleA.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Four floats and a packed color make 20 bytes, matching FVF_XYZRHW | FVF_DIFFUSE; sizeof(Vertex)
// is the stride the call log later prints as "stride 20".
struct Vertex {
    float X, Y, Z, Rhw;
    uint32_t Color;
};

TEST(RecordingDevice, StartsWithDirect3D8DefaultStates) {
    // A depth format is given so that ZEnable starts at ZB_TRUE; the device made without one at
    // the end of this test must report ZB_FALSE instead.
    auto device = CreateRecordingDevice(Params(64, 32, Format::D16Lockable));
    ASSERT_TRUE(device);
    const std::tuple<RenderState, uint32_t> renderStates[] = {
        {RenderState::ZEnable, ZB_TRUE},
        {RenderState::ZWriteEnable, 1},
        {RenderState::ZFunc, CMP_LESSEQUAL},
        {RenderState::FillMode, FILL_SOLID},
        {RenderState::ShadeMode, SHADE_GOURAUD},
        {RenderState::CullMode, CULL_CCW},
        {RenderState::AlphaBlendEnable, 0},
        {RenderState::SrcBlend, BLEND_ONE},
        {RenderState::DestBlend, BLEND_ZERO},
        {RenderState::Lighting, 1},
        {RenderState::Ambient, 0},
        {RenderState::ColorVertex, 1},
        {RenderState::DiffuseMaterialSource, MCS_COLOR1},
        {RenderState::PointSize, FloatBits(1.0f)},
        {RenderState::PointScaleA, FloatBits(1.0f)},
    };
    for (const auto& [state, expected] : renderStates) {
        // The sentinel makes a getter that returns Ok without writing its output fail the
        // comparison instead of passing on a leftover value.
        uint32_t value = 0xDEAD;
        ASSERT_EQ(device->GetRenderState(state, value), Ok);
        EXPECT_EQ(value, expected) << "render state " << static_cast<uint32_t>(state);
    }
    // Stage 7 is checked because it is the highest stage the device accepts; the next test shows
    // stage 8 being refused.
    const std::tuple<uint32_t, TextureStageState, uint32_t> stageStates[] = {
        {0, TextureStageState::ColorOp, TOP_MODULATE},   {0, TextureStageState::ColorArg1, TA_TEXTURE},
        {0, TextureStageState::ColorArg2, TA_CURRENT},   {0, TextureStageState::AlphaOp, TOP_SELECTARG1},
        {0, TextureStageState::AlphaArg1, TA_TEXTURE},   {0, TextureStageState::AlphaArg2, TA_CURRENT},
        {0, TextureStageState::AddressU, TADDRESS_WRAP}, {0, TextureStageState::AddressV, TADDRESS_WRAP},
        {0, TextureStageState::MagFilter, TEXF_POINT},   {0, TextureStageState::MinFilter, TEXF_POINT},
        {1, TextureStageState::ColorOp, TOP_DISABLE},    {1, TextureStageState::AlphaOp, TOP_DISABLE},
        {7, TextureStageState::ColorOp, TOP_DISABLE},
    };
    for (const auto& [stage, type, expected] : stageStates) {
        uint32_t value = 0xDEAD;
        ASSERT_EQ(device->GetTextureStageState(stage, type, value), Ok);
        EXPECT_EQ(value, expected) << "stage " << stage << " state " << static_cast<uint32_t>(type);
    }
    const Matrix identity = MatrixIdentity();
    for (TransformType t : {TransformType::World, TransformType::View, TransformType::Projection}) {
        Matrix m;
        ASSERT_EQ(device->GetTransform(t, m), Ok);
        // memcmp compares the matrices bit for bit, so every element must equal the identity
        // exactly.
        EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);
    }
    Viewport vp;
    // With no SetViewport call, the viewport covers the whole 64x32 back buffer.
    device->GetViewport(vp);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 32u);

    auto noDepth = CreateRecordingDevice(Params(8, 8));
    // z starts at 1, so a getter that left it untouched would fail the ZB_FALSE check.
    uint32_t z = 1;
    noDepth->GetRenderState(RenderState::ZEnable, z);
    EXPECT_EQ(z, ZB_FALSE);
}

// Each setter is followed by its getter to show the device stores the value, and the tail checks
// that out-of-range stages, viewports and transforms return InvalidCall.
TEST(RecordingDevice, StoresEveryStateForItsGetter) {
    auto device = CreateRecordingDevice(Params(64, 64));
    // MatrixTranslation puts the offset in the bottom row, so m[3][2] holds the z offset of 3.
    const Matrix world = MatrixTranslation(1, 2, 3);
    ASSERT_EQ(device->SetTransform(TransformType::World, world), Ok);
    ASSERT_EQ(device->SetRenderState(RenderState::Lighting, 0), Ok);
    ASSERT_EQ(device->SetTextureStageState(2, TextureStageState::AddressU, TADDRESS_CLAMP), Ok);
    Material material;
    material.Diffuse = {0.5f, 0.25f, 1, 1};
    material.Power = 8;
    ASSERT_EQ(device->SetMaterial(material), Ok);
    Light light;
    light.Type = LightType::Point;
    light.Range = 12;
    ASSERT_EQ(device->SetLight(3, light), Ok);
    ASSERT_EQ(device->LightEnable(3, true), Ok);
    // The fields are X, Y, Width, Height, MinZ, MaxZ, as the checks on X, Height and MaxZ show; 8
    // + 16 and 4 + 20 both stay inside the 64x64 target.
    ASSERT_EQ(device->SetViewport(Viewport{8, 4, 16, 20, 0.25f, 0.75f}), Ok);
    ASSERT_EQ(device->SetVertexShader(FVF_ENGINE_VERTEX), Ok);
    TexturePtr texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), Ok);
    ASSERT_EQ(device->SetTexture(1, texture), Ok);

    Matrix m;
    device->GetTransform(TransformType::World, m);
    EXPECT_EQ(m.m[3][2], 3.0f);
    uint32_t value = 0;
    device->GetRenderState(RenderState::Lighting, value);
    EXPECT_EQ(value, 0u);
    device->GetTextureStageState(2, TextureStageState::AddressU, value);
    EXPECT_EQ(value, TADDRESS_CLAMP);
    Material gotMaterial;
    device->GetMaterial(gotMaterial);
    EXPECT_EQ(gotMaterial.Diffuse.g, 0.25f);
    EXPECT_EQ(gotMaterial.Power, 8.0f);
    Light gotLight;
    ASSERT_EQ(device->GetLight(3, gotLight), Ok);
    EXPECT_EQ(gotLight.Type, LightType::Point);
    EXPECT_EQ(gotLight.Range, 12.0f);
    bool enabled = false;
    device->GetLightEnable(3, enabled);
    EXPECT_TRUE(enabled);
    // Light 4 was never set, so the getter refuses it instead of returning a default light.
    EXPECT_EQ(device->GetLight(4, gotLight), err::InvalidCall);
    Viewport vp;
    device->GetViewport(vp);
    EXPECT_EQ(vp.X, 8u);
    EXPECT_EQ(vp.Height, 20u);
    EXPECT_EQ(vp.MaxZ, 0.75f);
    uint32_t fvf = 0;
    device->GetVertexShader(fvf);
    EXPECT_EQ(fvf, FVF_ENGINE_VERTEX);
    TexturePtr got;
    device->GetTexture(1, got);
    EXPECT_EQ(got, texture);

    // Out of range: stages, a viewport past the target, an unknown transform.
    EXPECT_EQ(device->SetTextureStageState(8, TextureStageState::ColorOp, TOP_DISABLE), err::InvalidCall);
    EXPECT_EQ(device->SetTexture(8, texture), err::InvalidCall);
    // X 60 plus width 8 reaches 68, past the 64-pixel target, so the viewport is refused.
    EXPECT_EQ(device->SetViewport(Viewport{60, 0, 8, 8, 0, 1}), err::InvalidCall);
    EXPECT_EQ(device->SetTransform(static_cast<TransformType>(17), world), err::InvalidCall);
}

TEST(RecordingDevice, RecordsCallsInOrderWithReadableStrings) {
    // The log keeps each call as a kind plus numeric arguments and renders it as a string: enum
    // names for states and blends, hex for colors and the FVF, and floats decoded from their bits,
    // e.g. FloatBits(2.5f) prints as "2.5".
    auto device = CreateRecordingDevice(Params(64, 64, Format::D16));
    const Vertex strip[4] = {{0, 0, 0, 1, 0xFFFFFFFF}, {8, 0, 0, 1, 0}, {0, 8, 0, 1, 0}, {8, 8, 0, 1, 0}};
    device->BeginScene();
    // The rect count and null rect pointer are rendered as just "0", and the clear flags print as
    // names joined by "|".
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(RenderState::Lighting, 0);
    device->SetRenderState(RenderState::SrcBlend, BLEND_SRCALPHA);
    device->SetRenderState(RenderState::Ambient, 0xFF202040);
    device->SetRenderState(RenderState::PointSize, FloatBits(2.5f));
    device->SetTextureStageState(0, TextureStageState::ColorOp, TOP_SELECTARG1);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
    // SetMarker adds a labelled entry between calls, so a test can find the draw that follows it
    // in the log.
    device->SetMarker("quad");
    device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, strip, sizeof(Vertex));
    device->EndScene();
    device->Present();

    EXPECT_THAT(device->CallStrings(),
                ElementsAre("BeginScene()", "Clear(0, Target|ZBuffer, 0xff000000, 1, 0)",
                            "SetRenderState(Lighting, 0)", "SetRenderState(SrcBlend, SrcAlpha)",
                            "SetRenderState(Ambient, 0xff202040)", "SetRenderState(PointSize, 2.5)",
                            "SetTextureStageState(0, ColorOp, SelectArg1)", "SetTexture(0, null)",
                            "SetVertexShader(0x44)", "SetMarker(quad)",
                            "DrawPrimitiveUP(TriangleStrip, 2, stride 20)", "EndScene()", "Present()"));
    // Calls() gives the structured records behind the strings; index 2 is the Lighting call
    // because BeginScene and Clear come first, and Args[0] holds the state enum as uint32_t.
    EXPECT_EQ(device->Calls()[2].Kind, CallKind::SetRenderState);
    EXPECT_EQ(device->Calls()[2].Args[0], static_cast<uint32_t>(RenderState::Lighting));
    // CallStringsOf filters by kind but keeps the order in which the calls were made.
    EXPECT_THAT(device->CallStringsOf(CallKind::SetRenderState),
                ElementsAre("SetRenderState(Lighting, 0)", "SetRenderState(SrcBlend, SrcAlpha)",
                            "SetRenderState(Ambient, 0xff202040)", "SetRenderState(PointSize, 2.5)"));
    EXPECT_EQ(device->CountOf(CallKind::SetRenderState), 4u);
    EXPECT_EQ(device->CountOf(CallKind::DrawPrimitiveUP), 1u);

    // Queries are left out unless asked for.
    uint32_t value;
    // With query recording off, a getter adds no record, so the log stays at the 13 calls made
    // above.
    device->GetRenderState(RenderState::Lighting, value);
    EXPECT_EQ(device->Calls().size(), 13u);
    // Once queries are recorded, the getter is logged with its argument only, not the value it
    // returned.
    device->SetRecordQueries(true);
    device->GetRenderState(RenderState::Lighting, value);
    EXPECT_EQ(device->CallStrings().back(), "GetRenderState(Lighting)");
}

// DrawPrimitiveUP keeps its own copy of the vertex bytes in the record: changing quad[0].X to 99
// after the draw leaves the recorded first vertex at X 1.
TEST(RecordingDevice, KeepsACopyOfDrawnVerticesAndUnsetsStreamZero) {
    auto device = CreateRecordingDevice(Params(64, 64));
    VertexBufferPtr vb;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(Vertex), 0, FVF_XYZRHW | FVF_DIFFUSE, Pool::Managed, vb),
              Ok);
    Vertex quad[4] = {{1, 2, 0, 1, 0xFF112233}, {3, 4, 0, 1, 0}, {5, 6, 0, 1, 0}, {7, 8, 0, 1, 0}};
    device->BeginScene();
    // Binding vb first means that the later failure of DrawPrimitive can only come from the memory
    // draw unsetting stream 0.
    device->SetStreamSource(0, vb, sizeof(Vertex));
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex)), Ok);
    quad[0].X = 99;

    const auto draws = device->CallsOf(CallKind::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    // A strip of 2 primitives uses 2 + 2 = 4 vertices, so the copy is 4 × 20 = 80 bytes.
    ASSERT_EQ(draws[0].Data.size(), 4 * sizeof(Vertex));
    Vertex first;
    std::memcpy(&first, draws[0].Data.data(), sizeof first);
    EXPECT_EQ(first.X, 1.0f);
    EXPECT_EQ(first.Color, 0xFF112233u);
    // Drawing from memory unset stream 0, so a buffer draw now fails.
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), err::InvalidCall);
}

// In CountOnly mode calls still change device state and bump per-kind counts, but no records are
// kept; ClearLog zeroes the counts.
TEST(RecordingDevice, CountingModeKeepsNoRecordsAndClearLogResets) {
    auto device = CreateRecordingDevice(Params(16, 16));
    device->SetMode(RecordingDevice::Mode::CountOnly);
    const Vertex tri[3] = {};
    device->BeginScene();
    for (int i = 0; i < 100; ++i) {
        // i & 1 alternates between 0 and 1; the last pass (i = 99) sets 1, which is what the
        // getter reads after the loop.
        device->SetRenderState(RenderState::ZEnable, i & 1);
        device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(Vertex));
    }
    device->EndScene();
    EXPECT_TRUE(device->Calls().empty());
    EXPECT_EQ(device->CountOf(CallKind::SetRenderState), 100u);
    EXPECT_EQ(device->CountOf(CallKind::DrawPrimitiveUP), 100u);
    // 202 is 100 state calls plus 100 draws plus BeginScene and EndScene.
    EXPECT_EQ(device->TotalCount(), 202u);
    uint32_t z = 7;
    device->GetRenderState(RenderState::ZEnable, z);
    EXPECT_EQ(z, 1u) << "states still apply while counting";

    device->ClearLog();
    EXPECT_EQ(device->TotalCount(), 0u);
    // Back in Full mode after ClearLog, the log starts empty, so Present is its only entry.
    device->SetMode(RecordingDevice::Mode::Full);
    device->Present();
    EXPECT_THAT(device->CallStrings(), ElementsAre("Present()"));
}

TEST(RecordingDevice, DrawsCheckSceneAndBufferRanges) {
    auto device = CreateRecordingDevice(Params(16, 16));
    VertexBufferPtr vb;
    IndexBufferPtr ib;
    // The vertex buffer holds 4 vertices of stride 32 (128 bytes) and the index buffer 6 16-bit
    // indices (12 bytes); every range case below is measured against those two counts.
    ASSERT_EQ(device->CreateVertexBuffer(4 * 32, 0, 0x112, Pool::Managed, vb), Ok);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, Format::Index16, Pool::Managed, ib), Ok);
    device->SetStreamSource(0, vb, 32);
    device->SetIndices(ib, 0);
    // Draws are refused outside BeginScene even when their ranges fit.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), err::InvalidCall)
        << "outside BeginScene";
    device->BeginScene();
    // For triangle lists each primitive takes 3 indices: start 3 with 1 primitive ends exactly at
    // index 6, start 3 with 2 would need 9. minIndex 1 with 4 vertices needs a fifth vertex, and
    // zero primitives is refused outright.
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, Result> cases[] = {
        // minIndex, numVertices, startIndex, primitives
        {0, 4, 0, 2, Ok},
        {0, 4, 3, 1, Ok},
        {0, 4, 3, 2, err::InvalidCall}, // reads past the 6 indices
        {1, 4, 0, 2, err::InvalidCall}, // vertices past the 4 in the buffer
        {0, 4, 0, 0, err::InvalidCall},
    };
    for (const auto& [minIndex, numVertices, startIndex, count, expected] : cases)
        EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, minIndex, numVertices, startIndex,
                                               count),
                  expected)
            << minIndex << " " << numVertices << " " << startIndex << " " << count;
    // A strip of 2 primitives needs 4 vertices; from vertex 0 that fills the buffer exactly, from
    // vertex 1 it needs a fifth.
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), Ok);
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::TriangleStrip, 1, 2), err::InvalidCall);
    // Refused calls are logged with " -> InvalidCall" appended. Index 3 is the third table case,
    // because the refused draw outside the scene was logged as entry 0.
    EXPECT_EQ(device->CallStringsOf(CallKind::DrawIndexedPrimitive)[3],
              "DrawIndexedPrimitive(TriangleList, 0, 4, 3, 2) -> InvalidCall");
}

// Vertex counts of billions of primitives overflow 32 bits; a draw that big
// never fits a buffer, and one from memory is refused before it is copied.
TEST(RecordingDevice, HugePrimitiveCountsAreRefusedNotWrapped) {
    auto device = CreateRecordingDevice(Params(16, 16));
    VertexBufferPtr vb;
    ASSERT_EQ(device->CreateVertexBuffer(3 * sizeof(Vertex), 0, FVF_XYZRHW | FVF_DIFFUSE, Pool::Managed, vb),
              Ok);
    device->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
    device->BeginScene();
    const Vertex triangle[3] = {};
    // A vertex count computed in 32 bits would wrap to 2 and seem to fit the 3-vertex buffer, so
    // the device must refuse the count instead of using the wrapped value.
    const uint32_t wraps = 0x55555556u; // three times this is 2 modulo 2^32
    device->SetStreamSource(0, vb, sizeof(Vertex));
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 0, wraps), err::InvalidCall);
    // One triangle is 3 vertices, exactly the buffer's size, so the same call with a small count
    // succeeds.
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Ok);
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, wraps, triangle, sizeof(Vertex)),
              err::InvalidCall);
    // 2,000,000 triangles × 3 vertices × 20 bytes is 120,000,000 bytes, while the array is 3 × 20
    // = 60 bytes.
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2000000, triangle, sizeof(Vertex)),
              err::InvalidCall); // 120 MB of vertices from a 60-byte array
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, sizeof(Vertex)), Ok);
}

TEST(RecordingDevice, BuffersAreMemoryWithCheckedLocks) {
    auto device = CreateRecordingDevice(Params(16, 16));
    VertexBufferPtr vb;
    // A zero-sized buffer is refused and the output pointer stays empty; an index buffer with a
    // non-index format is refused too.
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, Pool::Managed, vb), err::InvalidCall);
    EXPECT_FALSE(vb);
    IndexBufferPtr ib;
    EXPECT_EQ(device->CreateIndexBuffer(0, 0, Format::Index16, Pool::Managed, ib), err::InvalidCall);
    EXPECT_EQ(device->CreateIndexBuffer(8, 0, Format::A8R8G8B8, Pool::Managed, ib), err::InvalidCall);
    ASSERT_EQ(device->CreateVertexBuffer(64, USAGE_WRITEONLY, 0, Pool::Default, vb), Ok);
    EXPECT_EQ(vb->GetDesc().Size, 64u);

    uint8_t* data = nullptr;
    // Offset 0 and size 0 lock the whole buffer, as the write to byte 63 of the 64 shows.
    ASSERT_EQ(vb->Lock(0, 0, data, 0), Ok);
    data[63] = 0xAB;
    ASSERT_EQ(vb->Unlock(), Ok);
    // Offset 60 with size 4 maps bytes 60 to 63, so data[3] is the byte written through the first
    // lock.
    ASSERT_EQ(vb->Lock(60, 4, data, LOCK_READONLY), Ok);
    EXPECT_EQ(data[3], 0xAB);
    vb->Unlock();

    // Each range ends past byte 64: offset 64 is refused even with size 0, 60 + 8 is 68, and
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so the end must be checked without wrapping.
    const std::tuple<uint32_t, uint32_t> badRanges[] = {
        {64, 0}, {60, 8}, {0, 65}, {100, 1}, {0xFFFFFFF0u, 0x20}};
    for (const auto& [offset, size] : badRanges) {
        // data is preset to a non-null value so the check can see that a failed Lock writes
        // nullptr.
        data = reinterpret_cast<uint8_t*>(1);
        EXPECT_EQ(vb->Lock(offset, size, data, 0), err::InvalidCall) << offset << "+" << size;
        EXPECT_EQ(data, nullptr);
    }
    // Every lock since the last Unlock failed, so nothing is locked and Unlock is refused.
    EXPECT_EQ(vb->Unlock(), err::InvalidCall);
}

// The texture and index buffer are created in an inner scope and used after the device is
// destroyed, so their memory must not depend on the device.
TEST(RecordingDevice, ResourcesOutliveTheDeviceAndAreRecorded) {
    TexturePtr texture;
    IndexBufferPtr ib;
    {
        auto device = CreateRecordingDevice(Params(16, 16));
        ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, Format::A8R8G8B8, Pool::Managed, texture), Ok);
        ASSERT_EQ(device->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, ib), Ok);
        // Creation calls log their arguments (usage as hex) and the id of the new resource after
        // "= #"; IdOf reads that id back from the object.
        EXPECT_THAT(device->CallStrings(), ElementsAre("CreateTexture(8, 4, 0, 0x0, A8R8G8B8, Managed) = #2",
                                                       "CreateIndexBuffer(12, 0x0, Index16, Managed) = #7"));
        EXPECT_EQ(RecordingDevice::IdOf(texture.get()), 2u);
    }
    // Level count 0 asks for the full chain: each side halves and stops at 1, so 8x4 gives 4
    // levels.
    EXPECT_EQ(texture->GetLevelCount(), 4u); // 8x4, 4x2, 2x1, 1x1
    SurfaceDesc desc;
    ASSERT_EQ(texture->GetLevelDesc(3, desc), Ok);
    EXPECT_EQ(desc.Width, 1u);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), Ok);
    // 8 pixels × 4 bytes of A8R8G8B8 gives a pitch of 32 with no row padding.
    EXPECT_EQ(locked.Pitch, 32);
    static_cast<uint32_t*>(locked.Bits)[0] = 0x12345678;
    EXPECT_EQ(texture->UnlockRect(0), Ok);
    uint8_t* data;
    EXPECT_EQ(ib->Lock(0, 0, data, 0), Ok);
    EXPECT_EQ(ib->Unlock(), Ok);
}

TEST(RecordingDevice, TextureCreationFollowsDirect3DRules) {
    auto device = CreateRecordingDevice(Params(16, 16));
    TexturePtr t;
    // Column order is width, height, levels, usage, format, pool and the expected result. A 4x4
    // texture has levels 4, 2 and 1, so 4 levels is refused; render targets must be in
    // Pool::Default, depth formats need USAGE_DEPTHSTENCIL, and Index16 is no texture format. 5x3
    // with level count 0 succeeds.
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, Format, Pool, Result> cases[] = {
        {0, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, err::InvalidCall},
        {4, 4, 4, 0, Format::A8R8G8B8, Pool::Managed, err::InvalidCall}, // 4x4 has 3 levels
        {20000, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, err::InvalidCall},
        {0x80000000u, 4, 0, 0, Format::A8R8G8B8, Pool::Managed,
         err::InvalidCall}, // a side past any mip count
        {4, 4, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Managed, err::InvalidCall},
        {4, 4, 1, 0, Format::D16, Pool::Default, err::InvalidCall},
        {4, 4, 1, 0, Format::Index16, Pool::Managed, err::InvalidCall},
        {4, 4, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Default, Ok},
        {4, 4, 1, USAGE_DEPTHSTENCIL, Format::D16Lockable, Pool::Default, Ok},
        {5, 3, 0, 0, Format::R5G6B5, Pool::Managed, Ok},
    };
    for (const auto& [w, h, levels, usage, format, pool, expected] : cases)
        EXPECT_EQ(device->CreateTexture(w, h, levels, usage, format, pool, t), expected)
            << w << "x" << h << " levels " << levels << " format " << static_cast<uint32_t>(format);
}

TEST(RecordingDevice, ClearFillsTheTargetAndDepthWithinTheViewport) {
    auto device = CreateRecordingDevice(Params(8, 4, Format::D16Lockable));
    // The default viewport covers all 8x4 pixels, so this first clear fills the whole target and
    // depth.
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0x00112233, 1.0f, 0), Ok);
    // This viewport covers x 2 to 4 and y 1 to 2, and the clears below stay inside it.
    ASSERT_EQ(device->SetViewport(Viewport{2, 1, 3, 2, 0, 1}), Ok);
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, 0.5f, 0), Ok);
    // The rect is left, top, right, bottom; cut to the viewport it keeps only pixel (4, 2).
    const Rect corner{4, 2, 8, 4};
    ASSERT_EQ(device->Clear(1, &corner, CLEAR_TARGET, 0xFF00FF00, 0, 0), Ok);

    SurfacePtr back;
    ASSERT_EQ(device->GetBackBuffer(0, back), Ok);
    EXPECT_EQ(back->GetDesc().Format, Format::X8R8G8B8);
    LockedRect locked;
    ASSERT_EQ(back->LockRect(locked, nullptr, LOCK_READONLY), Ok);
    auto pixel = [&](int x, int y) {
        // Pitch is in bytes, so it is divided by 4 to index uint32_t pixels.
        return static_cast<const uint32_t*>(locked.Bits)[y * locked.Pitch / 4 + x];
    };
    // The clear color had alpha 0x00, but X8R8G8B8 has no alpha, so the pixel reads back with
    // alpha 0xFF.
    EXPECT_EQ(pixel(0, 0), 0xFF112233u) << "X8R8G8B8 reads back opaque";
    EXPECT_EQ(pixel(2, 1), 0xFFFF0000u);
    EXPECT_EQ(pixel(3, 2), 0xFFFF0000u);
    EXPECT_EQ(pixel(5, 1), 0xFF112233u) << "right of the viewport";
    EXPECT_EQ(pixel(4, 2), 0xFF00FF00u) << "the rect within the viewport";
    EXPECT_EQ(pixel(5, 2), 0xFF112233u) << "the rect outside the viewport";
    back->UnlockRect();

    SurfacePtr depth;
    ASSERT_EQ(device->GetDepthStencilSurface(depth), Ok);
    ASSERT_EQ(depth->LockRect(locked, nullptr, LOCK_READONLY), Ok);
    const auto* z = static_cast<const uint16_t*>(locked.Bits);
    // 8 pixels × 2 bytes of D16Lockable gives a pitch of 16.
    EXPECT_EQ(locked.Pitch, 16);
    EXPECT_EQ(z[0], 65535);
    // 0.5 × 65535 is 32767.5, which rounds to 32768.
    EXPECT_EQ(z[1 * 8 + 2], 32768); // 0.5 * 65535 rounded
    depth->UnlockRect();

    auto plainDepth = CreateRecordingDevice(Params(8, 4, Format::D16));
    plainDepth->GetDepthStencilSurface(depth);
    // Only the lockable depth format can be locked; plain D16 refuses.
    EXPECT_EQ(depth->LockRect(locked, nullptr, 0), err::InvalidCall);
    auto noDepth = CreateRecordingDevice(Params(8, 4));
    // Without a depth buffer a depth clear is refused and the depth surface query returns
    // NotFound.
    EXPECT_EQ(noDepth->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1, 0), err::InvalidCall);
    EXPECT_EQ(noDepth->GetDepthStencilSurface(depth), err::NotFound);
}

TEST(RecordingDevice, RenderTargetTexturesTakeClearsAndSetTheViewport) {
    auto device = CreateRecordingDevice(Params(64, 64, Format::D16Lockable));
    TexturePtr target;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, USAGE_RENDERTARGET, Format::A8R8G8B8, Pool::Default, target),
              Ok);
    SurfacePtr level, back, depth;
    target->GetSurfaceLevel(0, level);
    device->GetBackBuffer(0, back);
    device->GetDepthStencilSurface(depth);
    // Setting a render target resizes the viewport to that target, here 16x8.
    ASSERT_EQ(device->SetRenderTarget(level, depth), Ok);
    Viewport vp;
    device->GetViewport(vp);
    EXPECT_EQ(vp.Width, 16u);
    EXPECT_EQ(vp.Height, 8u);
    SurfacePtr current;
    device->GetRenderTarget(current);
    EXPECT_EQ(current, level);
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0x80FF8000, 1, 0), Ok);

    LockedRect locked;
    // Rect{15, 7, 16, 8} is the single bottom-right pixel of the 16x8 level, so Bits points at
    // that pixel.
    const Rect last{15, 7, 16, 8};
    ASSERT_EQ(target->LockRect(0, locked, &last, LOCK_READONLY), Ok);
    EXPECT_EQ(*static_cast<const uint32_t*>(locked.Bits), 0x80FF8000u) << "A8R8G8B8 keeps its alpha";
    target->UnlockRect(0);
    // A right edge of 17 lies past the 16-pixel width, so the lock is refused.
    const Rect outside{15, 7, 17, 8};
    EXPECT_EQ(target->LockRect(0, locked, &outside, 0), err::InvalidCall);

    // A depth buffer smaller than the target, and a texture that is no target, are refused.
    TexturePtr small, plain;
    // The 8x8 depth surface is narrower than the 16x8 target, and the plain texture has no
    // USAGE_RENDERTARGET; both are refused when bound.
    device->CreateTexture(8, 8, 1, USAGE_DEPTHSTENCIL, Format::D16, Pool::Default, small);
    device->CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, plain);
    SurfacePtr smallDepth, plainLevel;
    small->GetSurfaceLevel(0, smallDepth);
    plain->GetSurfaceLevel(0, plainLevel);
    EXPECT_EQ(device->SetRenderTarget(level, smallDepth), err::InvalidCall);
    EXPECT_EQ(device->SetRenderTarget(plainLevel, nullptr), err::InvalidCall);

    // Binding the back buffer with null depth unbinds the depth surface, so the query below
    // returns NotFound, and the viewport returns to 64 wide.
    ASSERT_EQ(device->SetRenderTarget(back, nullptr), Ok);
    device->GetViewport(vp);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(device->GetDepthStencilSurface(current), err::NotFound);
}

TEST(RecordingDevice, ResetResizesAndRestoresDefaults) {
    auto device = CreateRecordingDevice(Params(32, 32, Format::D16));
    device->SetRenderState(RenderState::Lighting, 0);
    device->SetViewport(Viewport{0, 0, 4, 4, 0, 1});
    PresentParameters p = Params(100, 50, Format::D16);
    // Reset restores the default states (Lighting back to 1), sizes the viewport to the new back
    // buffer and recreates the back buffer at 100x50.
    ASSERT_EQ(device->Reset(p), Ok);
    uint32_t lighting = 0;
    device->GetRenderState(RenderState::Lighting, lighting);
    EXPECT_EQ(lighting, 1u);
    Viewport vp;
    device->GetViewport(vp);
    EXPECT_EQ(vp.Width, 100u);
    EXPECT_EQ(vp.Height, 50u);
    SurfacePtr back;
    device->GetBackBuffer(0, back);
    EXPECT_EQ(back->GetDesc().Width, 100u);

    PresentParameters bad = Params(0, 0);
    // A zero-sized reset is refused and leaves the 100-wide back buffer in place.
    EXPECT_EQ(device->Reset(bad), err::InvalidCall);
    device->GetBackBuffer(0, back);
    EXPECT_EQ(back->GetDesc().Width, 100u) << "a failed reset keeps the device as it was";
}

TEST(RecordingDevice, Direct3DCreateMakesRecordingDevicesWithoutAWindow) {
    const Backend before = GetBackend();
    // The backend is global, so it is restored right after Direct3DCreate and before any ASSERT
    // that could leave the test early.
    SetBackend(Backend::Recording);
    auto d3d = Direct3DCreate(220);
    SetBackend(before);
    ASSERT_TRUE(d3d);
    PresentParameters p = Params(320, 240);
    DevicePtr device;
    // Params leaves BackBufferFormat unset, and CreateDevice writes X8R8G8B8 back into p.
    ASSERT_EQ(d3d->CreateDevice(0, DevType::Hal, nullptr, CREATE_SOFTWARE_VERTEXPROCESSING, p, device), Ok);
    ASSERT_TRUE(std::dynamic_pointer_cast<RecordingDevice>(device));
    EXPECT_EQ(p.BackBufferFormat, Format::X8R8G8B8);

    PresentParameters sizeless = Params(0, 0);
    // A failed CreateDevice clears the output, even though it held the device made above.
    EXPECT_EQ(d3d->CreateDevice(0, DevType::Hal, nullptr, 0, sizeless, device), err::InvalidCall);
    EXPECT_FALSE(device);
    PresentParameters huge = Params(20000, 16);
    EXPECT_EQ(d3d->CreateDevice(0, DevType::Hal, nullptr, 0, huge, device), err::InvalidCall);
    // CreateRecordingDevice refuses a zero size as well, by returning null.
    EXPECT_FALSE(CreateRecordingDevice(sizeless));
}

} // namespace

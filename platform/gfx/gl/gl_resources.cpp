// Textures, surfaces and buffers of the OpenGL device.
#include "platform/gfx/gl/gl_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace gfx::gl {

namespace {

// glReadPixels into client memory, rows packed without gaps (a host toolkit
// may have left other pack settings).
void PackTightly() {
    // Unbinding the pack buffer makes the pointer passed to glReadPixels a client address rather
    // than an offset into a buffer. An alignment of 4 adds no row padding, because every BGRA row
    // of 8-bit channels is a multiple of 4 bytes.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
}

// Clears errors left by earlier calls, so that the glGetError check after an allocation sees only
// that allocation's errors. The loop stops after 16 reads, so it ends even if errors keep being
// reported.
void DrainErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Averages the 2x2 block of each pixel of a level into the next one.
void Downsample(const std::vector<uint32_t>& src, uint32_t srcW, uint32_t srcH, std::vector<uint32_t>& dst,
                uint32_t dstW, uint32_t dstH) {
    // The source indices are clamped to the last row and column, so a level one pixel wide or high
    // still reads four samples. Example: a 1x4 source going to 1x2 has x0 = x1 = 0, so each output
    // pixel counts each of its two source pixels twice.
    for (uint32_t y = 0; y < dstH; ++y) {
        const uint32_t y0 = std::min(2 * y, srcH - 1), y1 = std::min(2 * y + 1, srcH - 1);
        for (uint32_t x = 0; x < dstW; ++x) {
            const uint32_t x0 = std::min(2 * x, srcW - 1), x1 = std::min(2 * x + 1, srcW - 1);
            const uint32_t p[4] = {src[y0 * srcW + x0], src[y0 * srcW + x1], src[y1 * srcW + x0],
                                   src[y1 * srcW + x1]};
            uint32_t out = 0;
            // Each of the four 8-bit channels is averaged on its own. Starting the sum at 2 rounds
            // to nearest: 1+2+2+2 gives (7+2)/4 = 2. The largest sum, 4*255+2, still divides to at
            // most 255, so no channel carries into the next.
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 2;
                for (uint32_t v : p) sum += (v >> shift) & 0xFF;
                out |= (sum / 4) << shift;
            }
            dst[y * dstW + x] = out;
        }
    }
}

} // namespace

// --- GlResource ---

GlResource::GlResource(GlDevice& device) : Link(device.Link()) {
    // The device keeps a list of its live resources, so it can release their OpenGL objects before
    // it goes.
    device.Register(this);
}

GlResource::~GlResource() {
    // A null Device in the shared link means the device is already gone, and there is nothing to
    // unregister from.
    if (Link->Device) Link->Device->Unregister(this);
}

// Every OpenGL call of a resource must follow this, so the device's context is current. A null
// result means there is no context, and callers then skip their GL work.
GlDevice* GlResource::Enter() const {
    GlDevice* device = Link->Device;
    if (device) device->MakeCurrent();
    return device;
}

// --- GlTexture ---

GlTexture::GlTexture(GlDevice& device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                     Format format, Pool pool)
    : GlResource(device), Usage(usage), TextureFormat(format), TexturePool(pool) {
    // A levels value of 0 asks for the full chain, and any larger request is capped at it.
    // Example: 256x64 with 3 levels gives 256x64, 128x32 and 64x16. Each dimension stops at 1, so
    // a deep level of 256x64 is 2x1, not 2x0.
    const uint32_t full = FullMipChain(width, height);
    const uint32_t count = levels == 0 ? full : std::min(levels, full);
    Levels.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        Levels[i].Width = std::max(1u, width >> i);
        Levels[i].Height = std::max(1u, height >> i);
    }
}

// Without a device, its own release already deleted the texture, so there is nothing left to do.
GlTexture::~GlTexture() {
    if (Enter()) ReleaseGl();
}

Result GlTexture::Init() {
    GlDevice* device = Enter();
    if (!device) return err::InvalidDevice;
    DrainErrors();
    glGenTextures(1, &Gl);
    device->Cache().BindTexture(Gl);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Limiting the maximum level to the levels actually allocated keeps a partial chain complete
    // for sampling. With the default maximum, the missing levels would make the texture
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(Levels.size()) - 1);
    // Sampling then reads alpha as 1 whatever the stored alpha byte holds.
    if (IsOpaque()) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    // With no unpack buffer bound, the null data pointer below means storage only, not offset 0
    // into a buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (size_t i = 0; i < Levels.size(); ++i)
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA8, static_cast<GLsizei>(Levels[i].Width),
                     static_cast<GLsizei>(Levels[i].Height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Any error from the allocation calls is reported as out of video memory, and the half-made
    // texture is deleted.
    if (glGetError() != GL_NO_ERROR) {
        ReleaseGl();
        return err::OutOfVideoMemory;
    }
    // Render targets start black (opaque where the format has no alpha).
    if (IsRenderTarget()) device->ClearColorTexture(Gl, IsOpaque() ? 0xFF000000u : 0u);
    return Ok;
}

void GlTexture::ReleaseGl() {
    if (!Gl) return;
    // Gl is set only while the device lives (it releases every resource before
    // it goes), so Enter() finds it and makes its context current.
    if (GlDevice* device = Enter()) device->ForgetTexture(Gl);
    glDeleteTextures(1, &Gl);
    Gl = 0;
}

// Format, usage and pool are shared by all levels; only the size changes per level.
Result GlTexture::GetLevelDesc(uint32_t level, SurfaceDesc& desc) const {
    if (level >= Levels.size()) return err::InvalidCall;
    desc.Format = TextureFormat;
    desc.Usage = Usage;
    desc.Pool = TexturePool;
    desc.Width = Levels[level].Width;
    desc.Height = Levels[level].Height;
    return Ok;
}

// The level keeps only a weak reference, and the surface holds the texture through
// shared_from_this. Repeated calls therefore return the same surface while someone holds it, and
// the texture outlives its surfaces without a reference cycle. The texture itself must be owned by
// a shared_ptr.
Result GlTexture::GetSurfaceLevel(uint32_t level, SurfacePtr& surface) {
    surface.reset();
    if (level >= Levels.size()) return err::InvalidCall;
    std::shared_ptr<GlTextureSurface> existing = Levels[level].Surface.lock();
    if (!existing) {
        existing = std::make_shared<GlTextureSurface>(shared_from_this(), level);
        Levels[level].Surface = existing;
    }
    surface = existing;
    return Ok;
}

bool GlTexture::EnsurePixels(Level& level) {
    // The CPU copy of a level is made on its first lock. It starts opaque black for formats
    // without alpha and zero otherwise. A failed allocation becomes false, which callers turn into
    // OutOfMemory.
    if (!level.Pixels.empty()) return true;
    try {
        level.Pixels.assign(static_cast<size_t>(level.Width) * level.Height, IsOpaque() ? 0xFF000000u : 0u);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Result GlTexture::LockRect(uint32_t index, LockedRect& locked, const Rect* rect, uint32_t flags) {
    // Cleared first, so every failure returns null Bits. A level may have only one lock at a time.
    locked = LockedRect{};
    if (index >= Levels.size()) return err::InvalidCall;
    Level& level = Levels[index];
    Rect area;
    if (level.Locked || !LockArea(rect, level.Width, level.Height, area)) return err::InvalidCall;
    const uint32_t w = static_cast<uint32_t>(area.Right - area.Left),
                   h = static_cast<uint32_t>(area.Bottom - area.Top);

    // Only level 0 of a render target is drawn into, so only it is read back. ReadBack holds just
    // the locked rectangle, which is why the pitch is the rectangle's width, not the level's.
    // area.Top is used as the OpenGL y, the same row order that Upload writes.
    if (IsRenderTarget() && index == 0) {
        // The picture lives in OpenGL: read the rectangle back.
        GlDevice* device = Enter();
        if (!device || !Gl) return err::InvalidCall;
        try {
            level.ReadBack.resize(static_cast<size_t>(w) * h);
        } catch (const std::bad_alloc&) {
            return err::OutOfMemory;
        }
        device->Cache().BindReadFramebuffer(device->Framebuffer(Gl, 0));
        PackTightly();
        glReadPixels(area.Left, area.Top, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA,
                     GL_UNSIGNED_BYTE, level.ReadBack.data());
        // The stored alpha of an opaque format can hold anything, so it is forced to 0xFF as the
        // caller sees it.
        if (IsOpaque())
            for (uint32_t& p : level.ReadBack) p |= 0xFF000000u;
        locked.Bits = level.ReadBack.data();
        locked.Pitch = static_cast<int32_t>(w * 4);
    } else {
        if (!EnsurePixels(level)) return err::OutOfMemory;
        // Bits points into the whole-level copy, so the pitch is the full level width. Example:
        // width 64, left 8, top 4 gives an offset of 4*64+8 = 264 pixels and a pitch of 256 bytes.
        locked.Bits = level.Pixels.data() + static_cast<size_t>(area.Top) * level.Width + area.Left;
        locked.Pitch = static_cast<int32_t>(level.Width * 4);
    }
    // The area and flags are kept for UnlockRect, which sends back only that rectangle.
    level.Locked = true;
    level.Area = area;
    level.Flags = flags;
    return Ok;
}

Result GlTexture::UnlockRect(uint32_t index) {
    if (index >= Levels.size() || !Levels[index].Locked) return err::InvalidCall;
    Level& level = Levels[index];
    level.Locked = false;
    // A read-only lock sends nothing back, and for level 0 it leaves the mip chain alone.
    if (level.Flags & LOCK_READONLY) return Ok;
    const Rect& area = level.Area;
    if (IsRenderTarget() && index == 0) {
        // ReadBack is packed to the rectangle, so its row length is the rectangle width. This path
        // rebuilds no mips.
        Upload(index, area, level.ReadBack.data(), static_cast<uint32_t>(area.Right - area.Left));
        return Ok;
    }
    if (IsOpaque())
        for (int32_t y = area.Top; y < area.Bottom; ++y)
            for (int32_t x = area.Left; x < area.Right; ++x)
                level.Pixels[static_cast<size_t>(y) * level.Width + x] |= 0xFF000000u;
    Upload(index, area, level.Pixels.data() + static_cast<size_t>(area.Top) * level.Width + area.Left,
           level.Width);
    // Once the caller writes any lower level itself, later level-0 writes stop regenerating the
    // chain, so hand-made mips are not overwritten. Example: with 3 levels, unlocking level 0
    // rebuilds levels 1 and 2, but only until level 1 or 2 has been unlocked once for writing.
    if (index > 0)
        LowerLevelsWritten = true;
    else if (Levels.size() > 1 && !LowerLevelsWritten)
        BuildMipChain();
    return Ok;
}

void GlTexture::Upload(uint32_t index, const Rect& area, const uint32_t* pixels, uint32_t rowLength) {
    GlDevice* device = Enter();
    if (!device || !Gl) return;
    device->Cache().BindTexture(Gl);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The row length lets a rectangle inside a wider array be sent without copying it out. The
    // skips stay 0 because pixels already points at the rectangle's first pixel. The row length is
    // reset afterwards so later uploads read packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowLength));
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(index), area.Left, area.Top, area.Right - area.Left,
                    area.Bottom - area.Top, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GlTexture::BuildMipChain() {
    // Each level is averaged from the CPU copy of the level above, so level 0's Pixels must be
    // current, and each level is uploaded whole. On an allocation failure the remaining levels
    // keep their old contents.
    for (size_t i = 1; i < Levels.size(); ++i) {
        Level& src = Levels[i - 1];
        Level& dst = Levels[i];
        if (!EnsurePixels(src) || !EnsurePixels(dst)) return;
        Downsample(src.Pixels, src.Width, src.Height, dst.Pixels, dst.Width, dst.Height);
        const Rect whole{0, 0, static_cast<int32_t>(dst.Width), static_cast<int32_t>(dst.Height)};
        Upload(static_cast<uint32_t>(i), whole, dst.Pixels.data(), dst.Width);
    }
}

// --- GlTextureSurface ---

SurfaceDesc GlTextureSurface::GetDesc() const {
    SurfaceDesc desc;
    // The level was valid when the surface was made, so the result is not checked.
    Owner->GetLevelDesc(Level, desc);
    return desc;
}

Result GlTextureSurface::LockRect(LockedRect& locked, const Rect* rect, uint32_t flags) {
    return Owner->LockRect(Level, locked, rect, flags);
}

Result GlTextureSurface::UnlockRect() {
    return Owner->UnlockRect(Level);
}

// --- GlDepthSurface ---

GlDepthSurface::GlDepthSurface(GlDevice& device, uint32_t width, uint32_t height, Format format)
    : GlResource(device), SurfaceWidth(width), SurfaceHeight(height), DepthFormat(format) {}

GlDepthSurface::~GlDepthSurface() {
    if (Enter()) ReleaseGl();
}

Result GlDepthSurface::Init() {
    if (!Enter()) return err::InvalidDevice;
    // The renderbuffer is always 24-bit depth, whatever DepthFormat says. DepthFormat only affects
    // what GetDesc reports and whether a lock is allowed.
    DrainErrors();
    glGenRenderbuffers(1, &Gl);
    glBindRenderbuffer(GL_RENDERBUFFER, Gl);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(SurfaceWidth),
                          static_cast<GLsizei>(SurfaceHeight));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        ReleaseGl();
        return err::OutOfVideoMemory;
    }
    return Ok;
}

void GlDepthSurface::ReleaseGl() {
    if (!Gl) return;
    // Same reason as for textures: a deleted name can come back for a new renderbuffer.
    if (GlDevice* device = Enter()) device->ForgetRenderbuffer(Gl);
    glDeleteRenderbuffers(1, &Gl);
    Gl = 0;
}

SurfaceDesc GlDepthSurface::GetDesc() const {
    SurfaceDesc desc;
    desc.Format = DepthFormat;
    desc.Usage = USAGE_DEPTHSTENCIL;
    desc.Pool = Pool::Default;
    desc.Width = SurfaceWidth;
    desc.Height = SurfaceHeight;
    return desc;
}

Result GlDepthSurface::LockRect(LockedRect& locked, const Rect* rect, uint32_t) {
    locked = LockedRect{};
    Rect area;
    // Only D16Lockable can be locked, and the lock flags are not used.
    if (DepthFormat != Format::D16Lockable || Locked || !LockArea(rect, SurfaceWidth, SurfaceHeight, area))
        return err::InvalidCall;
    GlDevice* device = Enter();
    if (!device || !Gl) return err::InvalidCall;
    const size_t w = static_cast<size_t>(area.Right - area.Left),
                 h = static_cast<size_t>(area.Bottom - area.Top);
    std::vector<float> depth;
    try {
        depth.resize(w * h);
        ReadBack.resize(w * h);
    } catch (const std::bad_alloc&) {
        return err::OutOfMemory;
    }
    device->Cache().BindReadFramebuffer(device->Framebuffer(0, Gl));
    PackTightly();
    // Read as float and round here: drivers differ in how they narrow 24 bits.
    glReadPixels(area.Left, area.Top, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_DEPTH_COMPONENT,
                 GL_FLOAT, depth.data());
    for (size_t i = 0; i < depth.size(); ++i)
        ReadBack[i] = static_cast<uint16_t>(std::lround(std::clamp(depth[i], 0.0f, 1.0f) * 65535.0f));
    locked.Bits = ReadBack.data();
    locked.Pitch = static_cast<int32_t>(w * 2);
    Locked = true;
    return Ok;
}

// Nothing is written back to OpenGL, so changes made through a depth lock are not kept.
Result GlDepthSurface::UnlockRect() {
    if (!Locked) return err::InvalidCall;
    Locked = false;
    return Ok;
}

// --- GlDepthQuery ---

GlDepthQuery::GlDepthQuery(GlDevice& device) : GlResource(device) {}

GlDepthQuery::~GlDepthQuery() {
    if (Enter()) ReleaseGl();
}

Result GlDepthQuery::Init() {
    if (!Enter()) return err::InvalidDevice;
    // All MaxProbes names are made at once. A nonzero Queries[0] is what later calls test to know
    // they exist.
    glGenQueries(MaxProbes, Queries.data());
    return Ok;
}

void GlDepthQuery::ReleaseGl() {
    if (Queries[0]) glDeleteQueries(MaxProbes, Queries.data());
    Queries.fill(0);
    // Issued back to 0 makes GetData refuse until the next Issue.
    Issued = 0;
}

Result GlDepthQuery::Issue(const DepthProbe* probes, uint32_t count) {
    // Reset before any checks, so a failed Issue leaves no earlier results readable.
    Issued = 0;
    Read = false;
    GlDevice* device = Enter();
    const GlDepthSurface* depth = device ? device->LockableDepth() : nullptr;
    if (!depth || !Queries[0] || !probes || count == 0 || count > MaxProbes) return err::InvalidCall;
    for (uint32_t i = 0; i < count; ++i) {
        const Point p = probes[i].Pixel;
        // Tested by drawing: within the framebuffer, where both targets are.
        if (p.X < 0 || p.Y < 0 ||
            static_cast<uint32_t>(p.X) >= std::min(depth->Width(), device->TargetWidth()) ||
            static_cast<uint32_t>(p.Y) >= std::min(depth->Height(), device->TargetHeight()))
            return err::InvalidCall;
    }
    // A lock reads the stored depth d as D = round(d * 65535), and a probe at
    // z is hidden when z * 65535 >= D, that is when D <= m = floor(z * 65535),
    // when d < (m + 0.5) / 65535: a point at that depth passes a less-or-equal
    // test exactly where the probe is seen. Beyond the range the verdict needs
    // no test.
    std::array<Point, MaxProbes> pixels;
    // Probes that need a test are packed into these arrays in order. Each one keeps its own
    // probe's query, Queries[i], so GetData can read query i for probe i.
    std::array<float, MaxProbes> depths;
    std::array<GLuint, MaxProbes> queries;
    uint32_t tested = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float scaled = probes[i].Depth * 65535.0f;
        Known[i] = -1;
        if (!(scaled >= 0.0f)) {
            Known[i] = 0; // before every depth (or not a number, which compares as seen)
            continue;
        }
        if (scaled >= 65535.0f) {
            Known[i] = 1; // at or beyond the farthest depth
            continue;
        }
        pixels[tested] = probes[i].Pixel;
        // Example: depth 0.25 gives scaled 16383.75 and m = 16383, so the test point is drawn at
        // 16383.5/65535.
        depths[tested] = (std::floor(scaled) + 0.5f) / 65535.0f;
        queries[tested] = Queries[i];
        ++tested;
    }
    if (tested > 0) device->DrawDepthProbes(queries.data(), pixels.data(), depths.data(), tested);
    // Issued is set even when every verdict is already known and nothing was drawn.
    Issued = count;
    return Ok;
}

Result GlDepthQuery::GetData(uint8_t* hidden, uint32_t count, bool wait) {
    if (Issued == 0 || !hidden || count != Issued) return err::InvalidCall;
    if (!Read) {
        if (!Enter() || !Queries[0]) return err::InvalidCall;
        // The queries end in order: when the last one tested is there, all are.
        int last = -1;
        for (uint32_t i = 0; i < count; ++i)
            if (Known[i] < 0) last = static_cast<int>(i);
        // With wait set, GL_QUERY_RESULT below blocks until each result is ready. When every
        // verdict is known, last stays -1 and no query is read.
        if (last >= 0 && !wait) {
            GLuint available = 0;
            glGetQueryObjectuiv(Queries[static_cast<size_t>(last)], GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available) return err::WasStillDrawing;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (Known[i] >= 0) {
                Hidden[i] = static_cast<uint8_t>(Known[i]);
                continue;
            }
            GLuint passed = 0;
            glGetQueryObjectuiv(Queries[i], GL_QUERY_RESULT, &passed);
            // A query that passed any sample means the probe was seen, so it is not hidden.
            Hidden[i] = passed ? 0 : 1;
        }
        // The results are kept, so later calls with the same count copy them without asking OpenGL
        // again.
        Read = true;
    }
    std::copy(Hidden.begin(), Hidden.begin() + count, hidden);
    return Ok;
}

// --- Buffers ---

void GlBufferStore::Create(uint32_t length) {
    // The CPU copy and the GL buffer start with the same zero bytes. The copy-write target leaves
    // the cached GL_ARRAY_BUFFER binding untouched.
    Bytes.assign(length, 0);
    glGenBuffers(1, &Gl);
    glBindBuffer(GL_COPY_WRITE_BUFFER, Gl);
    glBufferData(GL_COPY_WRITE_BUFFER, length, Bytes.data(), GL_DYNAMIC_DRAW);
}

void GlBufferStore::Release(GlDevice& device) {
    if (!Gl) return;
    device.ForgetBuffer(Gl);
    glDeleteBuffers(1, &Gl);
    Gl = 0;
}

// The caller writes into the CPU copy. Write locks widen one dirty range, where Begin == End means
// clean. Example: locking 0..16 and then 64..80 gives 0..80. LockCount allows nested locks.
Result GlBufferStore::Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t flags) {
    data = nullptr;
    uint32_t end = 0;
    if (!LockRange(offset, size, static_cast<uint32_t>(Bytes.size()), end)) return err::InvalidCall;
    data = Bytes.data() + offset;
    if (!(flags & LOCK_READONLY)) {
        if (DirtyBegin == DirtyEnd) {
            DirtyBegin = offset;
            DirtyEnd = end;
        } else {
            DirtyBegin = std::min(DirtyBegin, offset);
            DirtyEnd = std::max(DirtyEnd, end);
        }
        if (flags & LOCK_DISCARD) Discard = true;
    }
    ++LockCount;
    return Ok;
}

Result GlBufferStore::Unlock(GlDevice* device, bool* wrote) {
    if (wrote) *wrote = false;
    if (LockCount == 0) return err::InvalidCall;
    // Upload happens only at the last unlock, and only when something was written. wrote tells the
    // caller that the bytes changed.
    if (--LockCount > 0 || DirtyBegin == DirtyEnd) return Ok;
    if (wrote) *wrote = true;
    // With no device or buffer, the written bytes stay only in the CPU copy, and the dirty range
    // is still cleared.
    if (device && Gl) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, Gl);
        if (DirtyBegin == 0 && DirtyEnd == Bytes.size()) {
            // New storage: no waiting for draws that still read the old one.
            glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(Bytes.size()), Bytes.data(),
                         GL_DYNAMIC_DRAW);
        } else if (Discard) {
            // Discarded: new storage as well, but only the range written is
            // sent (a particle pool fills a few of its slots each frame). The
            // rest of a discarded buffer is undefined, as Direct3D has it.
            glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(Bytes.size()), nullptr,
                         GL_DYNAMIC_DRAW);
            glBufferSubData(GL_COPY_WRITE_BUFFER, DirtyBegin, DirtyEnd - DirtyBegin,
                            Bytes.data() + DirtyBegin);
        } else {
            glBufferSubData(GL_COPY_WRITE_BUFFER, DirtyBegin, DirtyEnd - DirtyBegin,
                            Bytes.data() + DirtyBegin);
        }
    }
    DirtyBegin = DirtyEnd = 0;
    Discard = false;
    return Ok;
}

GlVertexBuffer::GlVertexBuffer(GlDevice& device, uint32_t length, uint32_t usage, uint32_t fvf, Pool pool)
    : GlResource(device) {
    Desc.Size = length;
    Desc.Usage = usage;
    Desc.Fvf = fvf;
    Desc.Pool = pool;
    // Makes the device's context current for the GL calls in Create.
    Enter();
    Store.Create(length);
}

GlVertexBuffer::~GlVertexBuffer() {
    if (Enter()) ReleaseGl();
}

void GlVertexBuffer::ReleaseGl() {
    if (GlDevice* device = Enter()) {
        // The buffer's vertex array objects are deleted together with the buffer.
        VertexArrays.Release(*device);
        Store.Release(*device);
    }
}

void VertexArraySet::Release(GlDevice& device) {
    for (const Entry& entry : Entries) {
        // The cache forgets each vertex array before deletion, so a reused name is bound again.
        device.Cache().ForgetVertexArray(entry.Name);
        glDeleteVertexArrays(1, &entry.Name);
    }
    Entries.clear();
}

Result GlVertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t flags) {
    return Store.Lock(offset, size, data, flags);
}

Result GlVertexBuffer::Unlock() {
    return Store.Unlock(Enter());
}

GlIndexBuffer::GlIndexBuffer(GlDevice& device, uint32_t length, uint32_t usage, Format format, Pool pool)
    : GlResource(device) {
    // One counter is shared by every index buffer and starts at 1, so 0 is never a serial.
    static uint64_t nextSerial = 0;
    SerialNumber = ++nextSerial;
    Desc.Size = length;
    Desc.Usage = usage;
    Desc.Format = format;
    Desc.Pool = pool;
    Enter();
    Store.Create(length);
}

GlIndexBuffer::~GlIndexBuffer() {
    if (Enter()) ReleaseGl();
}

void GlIndexBuffer::ReleaseGl() {
    if (GlDevice* device = Enter()) Store.Release(*device);
}

Result GlIndexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t flags) {
    return Store.Lock(offset, size, data, flags);
}

Result GlIndexBuffer::Unlock() {
    bool wrote = false;
    const Result r = Store.Unlock(Enter(), &wrote);
    // The largest index is recomputed only when the bytes changed.
    if (wrote) UpdateMax();
    return r;
}

uint32_t GlIndexBuffer::MaxIndex(uint32_t first, uint32_t count) const {
    uint32_t result = 0;
    if (IndexSize() == 2) {
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t v;
            // memcpy reads indices that may not be aligned for a direct uint16_t or uint32_t load.
            // Example: indices 3, 9, 4 give 9, and a count of 0 gives 0.
            std::memcpy(&v, Store.Bytes.data() + 2 * (static_cast<size_t>(first) + i), 2);
            result = std::max<uint32_t>(result, v);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, Store.Bytes.data() + 4 * (static_cast<size_t>(first) + i), 4);
            result = std::max(result, v);
        }
    }
    return result;
}

void GlIndexBuffer::UpdateMax() {
    MaxOverall = MaxIndex(0, IndexCount());
}

} // namespace gfx::gl

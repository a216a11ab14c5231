// Pictures (BMP, JPEG, PNG, TGA) through the decoder the texture cache calls:
// the header checks, then the decode, then a texture made of the picture.
// The pixel limit is lower than the game's so that each run stays short; the
// checks in front of the decoder are the same.
#include "fuzz/fuzz_support.h"
#include "platform/gfx/image.h"

namespace {

constexpr uint64_t MaxFuzzPixels = uint64_t(1) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::RecordingDevice& device = fuzz::EngineDevice();
    gfx::Image image;
    std::string why;
    if (!gfx::DecodeImage(data, size, image, MaxFuzzPixels, &why)) {
        fuzz::Check(!why.empty(), "a picture that does not decode says why");
        fuzz::Check(image.Pixels.empty(), "a picture that does not decode has no pixels");
        return 0;
    }
    fuzz::Check(image.Width > 0 && image.Height > 0, "a decoded picture has pixels");
    fuzz::Check(uint64_t(image.Width) * image.Height <= MaxFuzzPixels,
                "a decoded picture keeps to the limit");
    fuzz::Check(image.Pixels.size() == size_t(image.Width) * image.Height, "every pixel is there");
    gfx::TexturePtr texture;
    fuzz::Check(gfx::Succeeded(gfx::CreateTextureFromImage(device, image, texture)) && texture,
                "a decoded picture makes a texture");
    return 0;
}

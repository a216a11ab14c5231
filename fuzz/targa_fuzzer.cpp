// The editor's TGA reader: any bytes either fail with EInvalidGraphic or give
// a picture of the header's size whose pixels are premultiplied (no colour
// channel above alpha).
#include "editor/core/kvtarga.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TTargaImage image;
    try {
        image.LoadFromMemory(data, size);
    } catch (const EInvalidGraphic&) {
        return 0;
    }
    fuzz::Check(image.Bitmap != nullptr, "a picture after a load that did not throw");
    const TTargaBitmap& bitmap = *image.Bitmap;
    fuzz::Check(bitmap.Width == image.GetWidth() && bitmap.Height == image.GetHeight(), "the header's size");
    fuzz::Check(bitmap.Width <= TTargaImage::MaxSide && bitmap.Height <= TTargaImage::MaxSide,
                "within the limit");
    fuzz::Check(bitmap.Pixels.size() ==
                    static_cast<size_t>(bitmap.Width) * static_cast<size_t>(bitmap.Height),
                "one value a pixel");
    for (uint32_t pixel : bitmap.Pixels) {
        const uint32_t a = pixel >> 24;
        fuzz::Check(((pixel >> 16) & 0xFF) <= a && ((pixel >> 8) & 0xFF) <= a && (pixel & 0xFF) <= a,
                    "premultiplied colours");
    }
    fuzz::Check(image.Pixel(-1, 0) == 0 && image.Pixel(bitmap.Width, bitmap.Height - 1) == 0,
                "nothing outside the picture");
    return 0;
}

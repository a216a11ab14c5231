// contentgen canvas: a picture being drawn, in linear 0..1 floats per channel,
// and the few shapes the generator's pictures are made of.
//
// Pixel (0, 0) is the top-left corner; shape coordinates are in pixels with
// pixel centres at half-integers. Shapes take a coverage-weighted "over"
// blend, so their edges are anti-aliased. Save writes through the platform's
// picture writer (format by extension; alpha kept in .tga only).
#pragma once

#include <string>
#include <vector>

namespace contentgen {

struct TColor {
    double R = 0, G = 0, B = 0, A = 1;
};

TColor Rgb(double r, double g, double b, double a = 1);
TColor Mix(const TColor& a, const TColor& b, double t);
TColor Scale(const TColor& c, double s);

class TCanvas {
public:
    TCanvas(int width, int height, TColor fill = {0, 0, 0, 1});

    int Width() const { return W; }
    int Height() const { return H; }
    TColor& At(int x, int y) { return Pixels[static_cast<size_t>(y) * W + x]; }
    const TColor& At(int x, int y) const { return Pixels[static_cast<size_t>(y) * W + x]; }

    // c over the pixel, weighted by coverage 0..1 (times c.A).
    void Blend(int x, int y, const TColor& c, double coverage);
    // Adds c * amount to the colour channels (light, glows).
    void Add(int x, int y, const TColor& c, double amount);

    // A disc of radius r with an edge softness of feather pixels.
    void Disc(double cx, double cy, double r, const TColor& c, double feather = 1.0);
    // A segment of the given width with round ends.
    void Line(double x0, double y0, double x1, double y1, double width, const TColor& c);
    // A filled triangle (any winding).
    void Triangle(double x0, double y0, double x1, double y1, double x2, double y2, const TColor& c);

    // Writes the picture; false when the file could not be written.
    bool Save(const std::string& path) const;
    // The picture as 0xAARRGGBB, row 0 at the top (what Save writes).
    std::vector<uint32_t> Argb() const;

private:
    int W, H;
    std::vector<TColor> Pixels;
};

} // namespace contentgen

#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qbtest {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// Colour from "#RRGGBB".
Rgb rgbHex(const char* hex);
// Each channel within tolerance.
bool near(Rgb a, Rgb b, int tolerance = 6);
std::string toString(Rgb c);

// A decoded PNG (or any picture stb reads), RGB only.
class PngImage {
public:
    PngImage() = default;
    // Empty (width 0) when the file cannot be read or decoded.
    static PngImage load(const std::string& path);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0; }
    Rgb at(int x, int y) const;
    // Pixels of the rectangle [x0, x1) x [y0, y1) (clipped) for which the colour is near c.
    int count(int x0, int y0, int x1, int y1, Rgb c, int tolerance = 6) const;
    // Distinct colours in the rectangle: a plain area has one, text has many.
    int distinctColours(int x0, int y0, int x1, int y1) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgb_;
};

}  // namespace qbtest

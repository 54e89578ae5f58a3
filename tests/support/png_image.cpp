/*
 * Decodes a picture into a flat array of RGB bytes and answers questions about its pixels. Loading
 * sets the size and the array together or leaves both empty, so the bounds check in at() is enough
 * to protect the array. The area methods clip their rectangle to the picture first and then read
 * through at().
 */
#include "support/png_image.h"

#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "support/temp_dir.h"

namespace qbtest {

Rgb rgbHex(const char* hex) {
    // The leading # is optional. "#FF8000" is parsed as 0xFF8000, and the shifts give 255, 128 and
    // 0.
    const unsigned long v = std::strtoul(hex + (hex[0] == '#' ? 1 : 0), nullptr, 16);
    return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string toString(Rgb c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

PngImage PngImage::load(const std::string& path) {
    PngImage image;
    const std::string bytes = readAll(path);
    if (bytes.empty()) return image;
    int w = 0, h = 0, n = 0;
    // The final 3 makes stb convert to three channels whatever the file holds; n only receives the
    // file's own channel count.
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &w, &h, &n, 3);
    if (!data) return image;
    image.width_ = w;
    image.height_ = h;
    image.rgb_.assign(data, data + static_cast<std::size_t>(w) * h * 3);
    stbi_image_free(data);
    return image;
}

Rgb PngImage::at(int x, int y) const {
    // Outside the picture each channel is -1, a value no decoded pixel has.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1};
    // Rows follow each other without padding: in a picture 10 wide, pixel (2, 1) starts at byte
    // 36.
    const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
    return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

int PngImage::count(int x0, int y0, int x1, int y1, Rgb c, int tolerance) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x)
            if (near(at(x, y), c, tolerance)) ++n;
    return n;
}

int PngImage::distinctColours(int x0, int y0, int x1, int y1) const {
    std::set<int> colours;
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
            const Rgb c = at(x, y);
            // Packs the channels into one int, so the set compares whole colours.
            colours.insert((c.r << 16) | (c.g << 8) | c.b);
        }
    return static_cast<int>(colours.size());
}

}  // namespace qbtest

/*
 * Compares shrinkRgb, which splits large pictures into tiles, with a single
 * stbir_resize_uint8_srgb call over the whole picture. Both get the same generated noise, and
 * their results are compared byte by byte.
 */
#include "output/picture_shrink.h"

#include <gtest/gtest.h>
#include <stb_image_resize.h>

#include <cstdlib>
#include <cstdint>
#include <vector>

namespace {

using qb::output::detail::shrinkBands;
using qb::output::detail::shrinkRgb;

std::vector<unsigned char> noise(int w, int h, std::uint32_t seed) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    unsigned char* at = rgb.data();
    for (unsigned char* const end = at + rgb.size(); at != end; ++at) {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on each run. The
        // top byte is used because the low bits of such a generator repeat after short cycles.
        seed = seed * 1664525u + 1013904223u;
        *at = static_cast<unsigned char>(seed >> 24);
    }
    return rgb;
}

// Shrunk in tiles, a picture is what stb_image_resize makes of it whole, but for rounding.
TEST(ShrinkRgb, TilesGiveThePictureShrunkWhole) {
    const struct {
        const char* what;
        int w, h, outW, outH;
        bool tiled;
    } cases[] = {
        {"short", 300, 200, 150, 100, false},
        {"tall and narrow", 6, 9000, 3, 4500, true},
        {"wide and low", 9000, 6, 4500, 3, true},
        {"both ways", 4200, 4200, 4100, 4100, true},
        {"far down", 10, 30000, 1, 3000, true},
        {"a row less", 3, 5000, 3, 4999, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // More than one band on either axis means tiles; without this check a case could pass
        // without testing any seam.
        EXPECT_EQ(shrinkBands(c.w, c.outW).size() * shrinkBands(c.h, c.outH).size() > 1, c.tiled);
        const std::vector<unsigned char> in = noise(c.w, c.h, static_cast<std::uint32_t>(c.w * 7 + c.h));
        std::vector<unsigned char> whole(static_cast<std::size_t>(c.outW) * c.outH * 3);
        // Zero at the start, so that a tile left unwritten stands out against the noise.
        std::vector<unsigned char> tiled(whole.size(), 0);
        ASSERT_TRUE(stbir_resize_uint8_srgb(in.data(), c.w, c.h, 0, whole.data(), c.outW, c.outH, 0, 3,
                                            STBIR_ALPHA_CHANNEL_NONE, 0));
        ASSERT_TRUE(shrinkRgb(in.data(), c.w, c.h, tiled.data(), c.outW, c.outH));
        // Only the greatest difference is kept, as an expectation per byte would mean about 50
        // million for 4100 x 4100 x 3.
        int most = 0;
        const unsigned char* a = whole.data();
        const unsigned char* b = tiled.data();
        for (const unsigned char* const end = a + whole.size(); a != end; ++a, ++b) {
            const int apart = std::abs(*a - *b);
            if (apart > most) most = apart;
        }
        EXPECT_LE(most, 1);
    }
}

}  // namespace

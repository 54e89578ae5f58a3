/*
 * Shrinks a picture tile by tile. shrinkBands cuts each side into runs of output pixels with the
 * input they need, and shrinkRgb resizes every pairing of a row band with a column band. Output
 * runs meet without overlapping, while input runs overlap by their margins, so the tiles join
 * without seams.
 */
#include "output/picture_shrink.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qb::output::detail {

namespace {

// Input pixels a band is made from, at least: its filter's reach on both sides is a small part.
constexpr int kBandInput = 1024;
// A side whose output times input is at most this (some tens of milliseconds) is shrunk whole.
constexpr std::int64_t kWholeSide = std::int64_t{1} << 24;

}  // namespace

std::vector<ShrinkBand> shrinkBands(int inSize, int outSize) {
    const float scale = static_cast<float>(outSize) / static_cast<float>(inSize);
    // The product is taken in 64 bits because two long sides overflow an int. 4000 to 480 gives
    // 1,920,000, under the limit, so one band.
    if (scale >= 1.0f || static_cast<std::int64_t>(inSize) * outSize <= kWholeSide) return {ShrinkBand{0, outSize, 0, inSize, 0.0f}};
    // The shrinking filter reaches two output pixels each way: 2 / scale input pixels; twice that.
    const int margin = static_cast<int>(std::ceil(4.0 / scale)) + 2;
    // Eight margins of input make at least 32 output pixels, so the two margins, which
    // neighbouring bands read again, stay within about a quarter of the work.
    const int bandInput = std::max(kBandInput, 8 * margin);
    const int bandOutput = std::max(1, static_cast<int>(bandInput * static_cast<double>(scale)));
    std::vector<ShrinkBand> bands;
    for (int out0 = 0; out0 < outSize; out0 += bandOutput) {
        const int out1 = std::min(outSize, out0 + bandOutput);
        const int in0 = std::max(0, static_cast<int>(std::floor(out0 / static_cast<double>(scale))) - margin);
        const int in1 = std::min(inSize, static_cast<int>(std::ceil(out1 / static_cast<double>(scale))) + margin);
        // The shift keeps the band on the whole picture's grid. For 16384 to 4096 the scale is
        // 0.25, the margin 18 and a band 256 output pixels; the second starts at input 1024 - 18 =
        // 1006, which maps to 251.5, so its shift is 256 - 251.5 = 4.5.
        bands.push_back(ShrinkBand{out0, out1 - out0, in0, in1 - in0,
                                   static_cast<float>(out0 - in0 * static_cast<double>(scale))});
    }
    return bands;
}

bool shrinkRgb(const unsigned char* rgb, int w, int h, unsigned char* out, int outW, int outH) {
    const float scaleX = static_cast<float>(outW) / static_cast<float>(w);
    const float scaleY = static_cast<float>(outH) / static_cast<float>(h);
    const std::vector<ShrinkBand> across = shrinkBands(w, outW);
    const std::vector<ShrinkBand> down = shrinkBands(h, outH);
    const std::size_t inRow = static_cast<std::size_t>(w) * 3;
    const std::size_t outRow = static_cast<std::size_t>(outW) * 3;
    for (const ShrinkBand& rows : down) {
        for (const ShrinkBand& columns : across) {
            const unsigned char* from = rgb + static_cast<std::size_t>(rows.in0) * inRow + static_cast<std::size_t>(columns.in0) * 3;
            unsigned char* to = out + static_cast<std::size_t>(rows.out0) * outRow + static_cast<std::size_t>(columns.out0) * 3;
            // The scales are those of the whole picture, not of the tile: 256 / 1060 in that
            // second band would be 0.2415 instead of 0.25, and the margins would be squeezed into
            // the output. The strides are whole picture rows, so a tile steps over its neighbours'
            // pixels. On failure, tiles already written stay in out.
            if (!stbir_resize_subpixel(from, columns.inCount, rows.inCount, static_cast<int>(inRow), to, columns.outCount,
                                       rows.outCount, static_cast<int>(outRow), STBIR_TYPE_UINT8, 3,
                                       STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                                       STBIR_FILTER_DEFAULT, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr, scaleX,
                                       scaleY, columns.shift, rows.shift))
                return false;
        }
    }
    return true;
}

}  // namespace qb::output::detail

#include "output/epaper_image.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace qb::output::detail {

namespace {

struct StbiFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};
using StbiPixels = std::unique_ptr<unsigned char, StbiFree>;

std::vector<unsigned char> compositeOverWhite(const unsigned char* rgba, std::size_t pixels) {
    std::vector<unsigned char> rgb(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned a = rgba[i * 4 + 3];
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = static_cast<unsigned char>((rgba[i * 4 + c] * a + 255 * (255 - a) + 127) / 255);
    }
    return rgb;
}

std::vector<unsigned char> toGrey(const std::vector<unsigned char>& rgb, std::size_t pixels) {
    std::vector<unsigned char> grey(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const long g = std::lround(0.299 * rgb[i * 3] + 0.587 * rgb[i * 3 + 1] + 0.114 * rgb[i * 3 + 2]);
        grey[i] = static_cast<unsigned char>(std::min(g, 255L));
    }
    return grey;
}

}  // namespace

void appendJpegBytes(void* context, void* data, int size) {
    if (size > 0) static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<TranscodedImage> transcodeJpeg(const std::string& bytes, std::int32_t maxWidth, bool grayscale,
                                             std::int32_t quality) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const auto* input = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());

    // The header alone decides whether the picture is worth decoding.
    int w = 0, h = 0, channelsInFile = 0;
    if (!stbi_info_from_memory(input, length, &w, &h, &channelsInFile)) return std::nullopt;
    if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > kMaxImagePixels) return std::nullopt;

    std::vector<unsigned char> pixels;
    {
        int dw = 0, dh = 0;
        StbiPixels rgba(stbi_load_from_memory(input, length, &dw, &dh, &channelsInFile, 4));
        if (!rgba) return std::nullopt;
        // Trust the decoder's size, not the probe's, for the buffers below.
        if (dw <= 0 || dh <= 0 || static_cast<std::int64_t>(dw) * dh > kMaxImagePixels) return std::nullopt;
        w = dw;
        h = dh;
        pixels = compositeOverWhite(rgba.get(), static_cast<std::size_t>(w) * h);
    }

    const int target = maxWidth <= 0 ? 480 : std::max(16, maxWidth);
    int outW = w, outH = h;
    if (target < w) {
        const double scale = static_cast<double>(target) / w;
        outW = std::max(1L, std::lround(w * scale));
        outH = std::max(1L, std::lround(h * scale));
    }
    if (outW != w || outH != h) {
        std::vector<unsigned char> resized(static_cast<std::size_t>(outW) * outH * 3);
        if (!stbir_resize_uint8_srgb(pixels.data(), w, h, 0, resized.data(), outW, outH, 0, 3,
                                     STBIR_ALPHA_CHANNEL_NONE, 0))
            return std::nullopt;
        pixels = std::move(resized);
    }

    int channels = 3;
    if (grayscale) {
        pixels = toGrey(pixels, static_cast<std::size_t>(outW) * outH);
        channels = 1;
    }

    const int q = (quality < 1 || quality > 100) ? 85 : std::max(10, quality);
    std::string out;
    out.reserve(pixels.size() / 4);
    if (!stbi_write_jpg_to_func(appendJpegBytes, &out, outW, outH, channels, pixels.data(), q) || out.empty())
        return std::nullopt;
    return TranscodedImage{std::move(out), "image/jpeg", outW, outH};
}

}  // namespace qb::output::detail

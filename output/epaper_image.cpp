#include "output/epaper_image.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "output/decode_budget.h"

namespace qb::output::detail {

namespace {

struct StbiFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};
using StbiPixels = std::unique_ptr<unsigned char, StbiFree>;

// Turns RGBA pixels into RGB ones composited over white, in the same buffer: pixel i moves
// from byte 4i to byte 3i, after it has been read whole.
void compositeOverWhiteInPlace(unsigned char* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* in = pixels + i * 4;
        const unsigned a = in[3];
        unsigned char rgb[3];
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>((in[c] * a + 255 * (255 - a) + 127) / 255);
        std::copy(rgb, rgb + 3, pixels + i * 3);
    }
}

std::vector<unsigned char> toGrey(const unsigned char* rgb, std::size_t pixels) {
    std::vector<unsigned char> grey(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const long g = std::lround(0.299 * rgb[i * 3] + 0.587 * rgb[i * 3 + 1] + 0.114 * rgb[i * 3 + 2]);
        grey[i] = static_cast<unsigned char>(std::min(g, 255L));
    }
    return grey;
}

}  // namespace

std::string imageRefusalText(ImageRefusal refusal, const DecodeBudget* budget) {
    switch (refusal) {
        case ImageRefusal::bookPixels: {
            const std::int64_t pixels = budget != nullptr ? budget->pixelLimit() : kBookDecodePixels;
            const bool millions = pixels >= 1000000 && pixels % 1000000 == 0;
            return "The book's pictures would pass " +
                   (millions ? std::to_string(pixels / 1000000) + " million" : std::to_string(pixels)) +
                   " pixels in all.";
        }
        case ImageRefusal::bookTime: {
            const auto ms = budget != nullptr ? budget->timeLimit() : std::chrono::milliseconds(kBookDecodeTime);
            const auto seconds = (ms.count() + 999) / 1000;
            return "The book's pictures took longer than " + std::to_string(seconds) +
                   (seconds == 1 ? " second" : " seconds") + " to re-encode.";
        }
        case ImageRefusal::unreadable: return "Not a picture the program can read.";
        case ImageRefusal::damaged: return "The picture is damaged or cut short.";
        case ImageRefusal::tooLarge:
            return "The picture is too large (more than " + std::to_string(kMaxImagePixels / 1000000) +
                   " million pixels).";
        case ImageRefusal::notEncoded: break;
    }
    return "The picture could not be re-encoded.";
}

void appendJpegBytes(void* context, void* data, int size) {
    if (size > 0) static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<TranscodedImage> transcodeJpeg(const std::string& bytes, std::int32_t maxWidth, bool grayscale,
                                             std::int32_t quality, DecodeBudget* budget, ImageRefusal* refusal) {
    auto refuse = [refusal](ImageRefusal why) -> std::optional<TranscodedImage> {
        if (refusal != nullptr) *refusal = why;
        return std::nullopt;
    };
    if (bytes.empty()) return refuse(ImageRefusal::unreadable);
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return refuse(ImageRefusal::tooLarge);
    const auto* input = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());

    // The header alone decides whether the picture is worth decoding.
    int w = 0, h = 0, channelsInFile = 0;
    if (!stbi_info_from_memory(input, length, &w, &h, &channelsInFile)) return refuse(ImageRefusal::unreadable);
    if (w <= 0 || h <= 0) return refuse(ImageRefusal::damaged);
    if (static_cast<std::int64_t>(w) * h > kMaxImagePixels) return refuse(ImageRefusal::tooLarge);
    if (budget != nullptr) {
        switch (budget->admit(static_cast<std::int64_t>(w) * h)) {
            case DecodeBudget::Admission::outOfPixels: return refuse(ImageRefusal::bookPixels);
            case DecodeBudget::Admission::outOfTime: return refuse(ImageRefusal::bookTime);
            case DecodeBudget::Admission::admitted: break;
        }
    }

    const int target = maxWidth <= 0 ? 480 : std::max(16, maxWidth);
    int outW = w, outH = h;
    // The decoded picture, made RGB in its own buffer, and its share of the budget are held
    // until it has been shrunk; a picture kept at its size is encoded from that buffer.
    std::optional<DecodeShare> share;
    share.emplace(budget, static_cast<std::uint64_t>(w) * h * kDecodeBytesPerPixel);
    const DecodeTimer timer(budget);
    StbiPixels decoded;
    std::vector<unsigned char> pixels;
    {
        int dw = 0, dh = 0;
        decoded.reset(stbi_load_from_memory(input, length, &dw, &dh, &channelsInFile, 4));
        if (!decoded) return refuse(ImageRefusal::damaged);
        // Trust the decoder's size, not the probe's, for the buffers below.
        if (dw <= 0 || dh <= 0) return refuse(ImageRefusal::damaged);
        if (static_cast<std::int64_t>(dw) * dh > kMaxImagePixels) return refuse(ImageRefusal::tooLarge);
        w = dw;
        h = dh;
        compositeOverWhiteInPlace(decoded.get(), static_cast<std::size_t>(w) * h);
        if (target < w) {
            const double scale = static_cast<double>(target) / w;
            outW = std::max(1L, std::lround(w * scale));
            outH = std::max(1L, std::lround(h * scale));
        } else {
            outW = w;
            outH = h;
        }
        if (outW != w || outH != h) {
            pixels.resize(static_cast<std::size_t>(outW) * outH * 3);
            if (!stbir_resize_uint8_srgb(decoded.get(), w, h, 0, pixels.data(), outW, outH, 0, 3,
                                         STBIR_ALPHA_CHANNEL_NONE, 0))
                return refuse(ImageRefusal::notEncoded);
            decoded.reset();
            share.reset();
        }
    }
    const unsigned char* rgb = decoded ? decoded.get() : pixels.data();
    const std::size_t rgbBytes = static_cast<std::size_t>(outW) * outH * 3;

    int channels = 3;
    std::vector<unsigned char> grey;
    if (grayscale) {
        grey = toGrey(rgb, static_cast<std::size_t>(outW) * outH);
        rgb = grey.data();
        channels = 1;
    }

    const int q = (quality < 1 || quality > 100) ? 85 : std::max(10, quality);
    std::string out;
    out.reserve(rgbBytes / 4);
    if (!stbi_write_jpg_to_func(appendJpegBytes, &out, outW, outH, channels, rgb, q) || out.empty())
        return refuse(ImageRefusal::notEncoded);
    return TranscodedImage{std::move(out), "image/jpeg", outW, outH};
}

}  // namespace qb::output::detail

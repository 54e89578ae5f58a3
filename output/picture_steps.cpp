#include "output/picture_steps.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "output/jpeg_decode.h"
#include "output/picture_shrink.h"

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

// Why stb_image gave no picture: it ran out of the memory it may have (the worker's limit), the
// picture is larger than it decodes at all, or the file is damaged.
StepsResult decoderFailure() {
    const char* reason = stbi_failure_reason();
    if (reason != nullptr && std::strcmp(reason, "outofmem") == 0) return StepsResult::outOfMemory;
    if (reason != nullptr && std::strcmp(reason, "too large") == 0) return StepsResult::tooLarge;
    return StepsResult::damaged;
}

// A PGM or PPM of 16 bits a sample, which stb_image converts with its 8-bit routine: reading
// past its buffer.
bool sixteenBitPnm(std::string_view file) {
    if (file.size() < 2 || file[0] != 'P' || (file[1] != '5' && file[1] != '6')) return false;
    return stbi_is_16_bit_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size())) != 0;
}

StepsOutcome ended(StepsResult result) {
    StepsOutcome out;
    out.result = result;
    return out;
}

}  // namespace

std::optional<PictureSize> encodedSize(int w, int h, int target) {
    long outW = w;
    long outH = h;
    if (target < w) {
        const double scale = static_cast<double>(target) / w;
        outW = std::max(1L, std::lround(w * scale));
        outH = std::max(1L, std::lround(h * scale));
    }
    if (outW > kMaxJpegSide || outH > kMaxJpegSide) {
        const double fit = static_cast<double>(kMaxJpegSide) / std::max(w, h);
        const double fitW = w * fit;
        const double fitH = h * fit;
        if (std::min(fitW, fitH) < 1.0) return std::nullopt;
        outW = std::min<long>(kMaxJpegSide, std::lround(fitW));
        outH = std::min<long>(kMaxJpegSide, std::lround(fitH));
    }
    return PictureSize{static_cast<int>(outW), static_cast<int>(outH)};
}

void appendJpegBytes(void* context, void* data, int size) {
    if (size > 0) static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

namespace {

// Shrinks w x h RGB pixels to size (when it differs), makes them grey when asked and encodes them.
StepsOutcome encodeRgb(const unsigned char* rgb, int w, int h, PictureSize size, bool grayscale, int quality,
                       std::function<void()> dropDecoded) {
    std::vector<unsigned char> pixels;
    if (size.width != w || size.height != h) {
        pixels.resize(static_cast<std::size_t>(size.width) * size.height * 3);
        if (!shrinkRgb(rgb, w, h, pixels.data(), size.width, size.height)) return ended(StepsResult::notEncoded);
        dropDecoded();
        rgb = pixels.data();
    }
    const std::size_t rgbBytes = static_cast<std::size_t>(size.width) * size.height * 3;

    int channels = 3;
    std::vector<unsigned char> grey;
    if (grayscale) {
        grey = toGrey(rgb, static_cast<std::size_t>(size.width) * size.height);
        rgb = grey.data();
        channels = 1;
    }

    StepsOutcome out;
    out.jpeg.reserve(rgbBytes / 4);
    if (!stbi_write_jpg_to_func(appendJpegBytes, &out.jpeg, size.width, size.height, channels, rgb, quality) ||
        out.jpeg.empty())
        return ended(StepsResult::notEncoded);
    out.result = StepsResult::encoded;
    out.width = size.width;
    out.height = size.height;
    return out;
}

// A JPEG decoded at the fraction of its size that the book's width needs; written at the size
// its full size gives.
StepsOutcome jpegSteps(std::string_view file, int target, bool grayscale, int quality) {
    const std::optional<JpegHeader> header = readJpegHeader(file);
    if (!header || header->width <= 0 || header->height <= 0) return ended(StepsResult::damaged);
    if (header->scans > kMaxJpegScans) return ended(StepsResult::tooManyScans);
    const std::optional<PictureSize> size = encodedSize(header->width, header->height, target);
    if (!size) return ended(StepsResult::shapeLost);
    JpegFailure failure = JpegFailure::none;
    std::optional<DecodedRgb> decoded = decodeJpegForWidth(file, target, &failure);
    if (!decoded) return ended(failure == JpegFailure::tooManyScans ? StepsResult::tooManyScans : StepsResult::damaged);
    if (decoded->width <= 0 || decoded->height <= 0 ||
        decoded->rgb.size() < static_cast<std::size_t>(decoded->width) * decoded->height * 3)
        return ended(StepsResult::damaged);
    return encodeRgb(decoded->rgb.data(), decoded->width, decoded->height, *size, grayscale, quality,
                     [&decoded] { decoded.reset(); });
}

}  // namespace

StepsOutcome runPictureSteps(std::string_view file, int target, bool grayscale, int quality) try {
    if (looksLikeJpeg(file)) return jpegSteps(file, target, grayscale, quality);
    if (sixteenBitPnm(file)) return ended(StepsResult::sixteenBitPnm);
    int w = 0, h = 0, channelsInFile = 0;
    StbiPixels decoded(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                                             static_cast<int>(file.size()), &w, &h, &channelsInFile, 4));
    if (!decoded) return ended(decoderFailure());
    // Trust the decoder's size, not the probe's, for the buffers below.
    if (w <= 0 || h <= 0) return ended(StepsResult::damaged);
    const std::optional<PictureSize> size = encodedSize(w, h, target);
    if (!size) return ended(StepsResult::shapeLost);
    compositeOverWhiteInPlace(decoded.get(), static_cast<std::size_t>(w) * h);
    // A picture kept at its size is encoded from the decoder's buffer, now RGB.
    return encodeRgb(decoded.get(), w, h, *size, grayscale, quality, [&decoded] { decoded.reset(); });
} catch (const std::bad_alloc&) {
    return ended(StepsResult::outOfMemory);
}

}  // namespace qb::output::detail

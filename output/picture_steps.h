#pragma once
// The steps that turn a picture file into the reader's JPEG: decode, composite over white,
// shrink, grey, encode. They run inside a picture worker (see picture_worker.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::output::detail {

// The longest side a JPEG can say it has.
inline constexpr std::int32_t kMaxJpegSide = 65535;

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size a w x h picture is written at: at most target wide, never enlarged, and then, when a
// side is still longer than a JPEG's, shrunk further to fit keeping its shape. Nothing when that
// would leave a side under one pixel.
std::optional<PictureSize> encodedSize(int w, int h, int target);

// How the steps ended.
enum class StepsResult : std::uint8_t {
    encoded,
    damaged,
    tooLarge,
    shapeLost,
    notEncoded,
    outOfMemory,
    tooManyScans,
    sixteenBitPnm,
};

struct StepsOutcome {
    StepsResult result = StepsResult::notEncoded;
    std::string jpeg;  // the file, when encoded
    int width = 0;
    int height = 0;
};

// Decodes file, composites it over white, shrinks it to encodedSize(.., target), optionally makes
// it grey and encodes it as a JPEG at quality (1..100).
StepsOutcome runPictureSteps(std::string_view file, int target, bool grayscale, int quality);

// stb_image_write's output callback: appends size bytes to the std::string at context.
void appendJpegBytes(void* context, void* data, int size);

}  // namespace qb::output::detail

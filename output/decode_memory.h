#pragma once
#include <cstdint>
#include <string_view>

namespace qb::output::detail {

// What stb_image holds at its peak while it decodes the width x height picture in file to RGBA,
// in bytes, judged from the file's header (and, for a PNG, its chunks): the decoder's working
// buffers beside the RGBA pixels it gives. A PNG holds its compressed data, then the inflated
// rows in a buffer that doubles when its first guess is short (always, for an interlaced one),
// beside the image, an interlaced one a pass besides, and a converted copy when it stores other
// than RGBA or 16 bits a sample. A GIF holds its picture, the one before it and a byte a pixel of
// history. Other formats count 8 bytes a pixel (16-bit ones 12, HDR 20): past that, the worker's
// memory limit decides. JPEGs are decoded by libjpeg-turbo instead (see jpeg_decode.h).
std::uint64_t decodePeakBytes(std::string_view file, std::uint64_t width, std::uint64_t height);

// True when file starts a PNG whose header chunk claims more than stb_image decodes at all
// (a side over 2^24 pixels, or over 2^30 bytes of samples at eight bits).
bool pngBeyondDecoder(std::string_view file);

}  // namespace qb::output::detail

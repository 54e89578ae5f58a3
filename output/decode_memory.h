#pragma once
#include <cstdint>
#include <string_view>

namespace qb::output::detail {

// What decoding the picture in file to RGBA holds at its peak, in bytes per pixel, judged from its
// header: the decoder's working buffers beside the RGBA pixels it gives. A PNG holds its inflated
// rows (twice as wide at 16 bits a sample) beside the image, and an interlaced one a pass besides;
// a progressive JPEG holds the coefficients of every block. channels is the count the file
// stores (as stbi_info reports it).
std::uint64_t decodeBytesPerPixel(std::string_view file, int channels);

// The pixels, width times height, that the header of the PNG in file claims; 0 when file
// starts no PNG with its header.
std::uint64_t pngClaimedPixels(std::string_view file);

}  // namespace qb::output::detail

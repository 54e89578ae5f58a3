#pragma once
#include <string>

namespace qbtest {

// JPEG files made with libjpeg's compressor, row by row (a 48-megapixel picture never sits whole in
// memory): gradients and waves with a grain on top, so that they compress as photographs do.
struct JpegOptions {
    int width = 64;
    int height = 48;
    int components = 3;  // 1 grey, 3 colour (YCbCr), 4 CMYK (with the Adobe marker libjpeg writes)
    bool progressive = false;
    bool subsampled = true;  // colour at 4:2:0; 4:4:4 otherwise
    int quality = 90;
    // A progressive file of exactly this many scans when above 0: past the most a valid
    // progression of one component holds (kMostValidJpegScans), its last scan is repeated.
    int scans = 0;
    int grain = 8;  // the grain's amplitude in levels; 0 gives a smooth picture
    bool plain = false;  // one mid grey throughout: every block but its DC empty
    unsigned seed = 1;
};
std::string makeJpeg(const JpegOptions& options);

// The most scans a valid progression gives makeJpeg (one DC scan, then 63 coefficients of the
// first component in up to 11 successive steps each).
inline constexpr int kMostValidJpegScans = 1 + 63 * 11;

// A phone's photograph: colour 4:2:0 at quality 90, about 2.4 MB at 4032x3024 (0.2 bytes a pixel).
std::string photoJpeg(int width, int height, bool progressive = false, unsigned seed = 1);

// A plain grey progressive file of the given scans: its blocks are empty, so it is small whatever its size.
std::string manyScanJpeg(int width, int height, int scans);

}  // namespace qbtest

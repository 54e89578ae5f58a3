/*
 * Draws a synthetic picture one row at a time and feeds it to libjpeg, which compresses it into
 * memory. Rows computes the samples, progression writes the scan script when a number of scans is
 * asked for, and repeatLastScan adds copies of the last scan when that number is beyond what a
 * valid script can hold. The other two public functions only fill in options for makeJpeg. The
 * same options give the same samples, as the grain comes from the seed.
 */
#include "support/jpeg_images.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qbtest {

namespace {

// A cheap generator of the grain, one step a sample.
struct Grain {
    // Must not be zero, as shifts and XORs would keep it zero; the + 1 in Rows turns seed 0 into
    // state 1.
    std::uint32_t state;
    int amplitude;
    int next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // An amplitude of 8 takes the remainder by 17, 0 to 16, and shifts it to -8 to 8.
        return amplitude == 0 ? 0 : static_cast<int>(state % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
    }
};

unsigned char clampByte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

// The picture row by row: a diagonal gradient, waves of a few sizes per channel, and the grain.
// The waves' sines across are worked out once (sin(a + b) from the sines and cosines of a and b).
class Rows {
public:
    explicit Rows(const JpegOptions& o) : o_(o), grain_{o.seed * 2654435761u + 1u, o.grain} {
        for (int c = 0; c < o.components; ++c)
            for (int x = 0; x < o.width; ++x) {
                // Stored channel after channel, so the value for channel c and column x is at c *
                // width + x, where fill looks for it.
                sinX_.push_back(std::sin(x / (23.0 + 7 * c)));
                cosX_.push_back(std::cos(x / (23.0 + 7 * c)));
            }
    }

    // The row must hold width times components samples. Rows have to be asked for in order, from 0
    // down, for the same seed to give the same picture, because each sample moves the grain on by
    // one step.
    void fill(std::vector<unsigned char>& row, int y) {
        const int n = o_.components;
        if (o_.plain) {
            std::fill(row.begin(), row.end(), 128);
            return;
        }
        const double sinY = std::sin(y / 41.0), cosY = std::cos(y / 41.0);
        for (int c = 0; c < n; ++c) {
            const double across = 18.0 * std::cos(y / (17.0 + 5 * c));
            const double* sx = sinX_.data() + static_cast<std::size_t>(c) * o_.width;
            const double* cx = cosX_.data() + static_cast<std::size_t>(c) * o_.width;
            for (int x = 0; x < o_.width; ++x) {
                const double base = 40.0 + 150.0 * x / o_.width + 50.0 * y / o_.height;
                // The bracket is the sine of x / (23 + 7c) + y / 41, so no sine is worked out per
                // sample.
                const double wave = 30.0 * (sx[x] * cosY + cx[x] * sinY) + across;
                row[static_cast<std::size_t>(x) * n + c] = clampByte(static_cast<int>(base + wave) + grain_.next());
            }
        }
    }

private:
    // Only a reference: the options must outlive the Rows, as they do in makeJpeg.
    const JpegOptions& o_;
    Grain grain_;
    std::vector<double> sinX_, cosX_;
};

// Coefficients first to last of the leading components. low is the number of low bits still left
// out, and high is the low of the pass before, or 0 on a first pass.
jpeg_scan_info scan(int components, int first, int last, int high, int low) {
    jpeg_scan_info s{};
    s.comps_in_scan = components;
    for (int c = 0; c < components; ++c) s.component_index[c] = c;
    s.Ss = first;
    s.Se = last;
    s.Ah = high;
    s.Al = low;
    return s;
}

// A valid progression of exactly count scans (at most kMostValidJpegScans): the DC of all
// components, then the first component's 63 coefficients, in bands when few scans are wanted and
// one by one in successive steps when many are.
std::vector<jpeg_scan_info> progression(int components, int count) {
    // Only a DC scan may mix components; a scan of the other coefficients must hold a single one.
    std::vector<jpeg_scan_info> scans{scan(std::min(components, MAX_COMPS_IN_SCAN), 0, 0, 0, 0)};
    const int rest = count - 1;
    if (rest <= 63) {
        // Four scans cover 1-15, 16-31, 32-47 and 48-63, without gap or overlap. With a count of 1
        // the loop does not run, so nothing is divided by zero.
        for (int i = 0; i < rest; ++i) scans.push_back(scan(1, 1 + 63 * i / rest, 63 * (i + 1) / rest, 0, 0));
        return scans;
    }
    std::vector<int> steps(64, 0);
    // The remainder goes to the lowest coefficients: a count of 200 leaves 199, so the first 10
    // get 4 scans and the other 53 get 3.
    for (int k = 1; k <= 63; ++k) steps[k] = rest / 63 + (k - 1 < rest % 63 ? 1 : 0);
    for (int k = 1; k <= 63; ++k) scans.push_back(scan(1, k, k, 0, steps[k] - 1));
    // Each refinement adds exactly one bit, and must follow the pass that left that bit out. With
    // 11 steps the first pass leaves out 10 bits, so refining starts at 9.
    for (int low = 9; low >= 0; --low)
        for (int k = 1; k <= 63; ++k)
            if (steps[k] - 1 > low) scans.push_back(scan(1, k, k, low + 1, low));
    return scans;
}

// The file with its last scan (from its SOS to the end marker) repeated times more.
std::string repeatLastScan(std::string file, int times) {
    // The marker can't turn up inside the compressed data, where a 0xFF byte is followed by a
    // zero. Huffman tables sent earlier stay in force, so the copies need none.
    const std::size_t sos = file.rfind("\xFF\xDA");
    const std::size_t end = file.size() - 2;  // the end marker
    if (sos == std::string::npos || times <= 0) return file;
    const std::string last = file.substr(sos, end - sos);
    std::string repeated;
    repeated.reserve(last.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) repeated += last;
    file.insert(end, repeated);
    return file;
}

// libjpeg allocates the buffer with malloc and leaves it to the caller to free.
struct MemoryDestination {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ~MemoryDestination() { std::free(buffer); }
};

}  // namespace

std::string makeJpeg(const JpegOptions& o) {
    if (o.components != 1 && o.components != 3 && o.components != 4) throw std::invalid_argument("components");
    if (o.scans > 0 && !o.progressive) throw std::invalid_argument("scans of a sequential file");
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    MemoryDestination out;
    jpeg_mem_dest(&info, &out.buffer, &out.size);
    info.image_width = static_cast<JDIMENSION>(o.width);
    info.image_height = static_cast<JDIMENSION>(o.height);
    info.input_components = o.components;
    info.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 3 ? JCS_RGB : JCS_CMYK;
    // Picks its settings from the input colour space, so that must be set first; quality, sampling
    // and scans come after, or this would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, o.quality, TRUE);
    if (o.components == 3) {
        const int sampling = o.subsampled ? 2 : 1;
        // Doubling the first component, the brightness, leaves the two colour ones at half its
        // resolution both ways.
        info.comp_info[0].h_samp_factor = sampling;
        info.comp_info[0].v_samp_factor = sampling;
    }
    // libjpeg keeps a pointer to the script, so it must live until the compression ends.
    std::vector<jpeg_scan_info> script;
    if (o.progressive && o.scans > 0) {
        script = progression(o.components, std::min(o.scans, kMostValidJpegScans));
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    } else if (o.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(o.width) * o.components);
    Rows rows(o);
    while (info.next_scanline < info.image_height) {
        rows.fill(row, static_cast<int>(info.next_scanline));
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string file(reinterpret_cast<const char*>(out.buffer), out.size);
    // For 1000 scans the script gives 694 and the last one is copied 306 times.
    return o.scans > kMostValidJpegScans ? repeatLastScan(std::move(file), o.scans - kMostValidJpegScans) : file;
}

std::string photoJpeg(int width, int height, bool progressive, unsigned seed) {
    JpegOptions o;
    o.width = width;
    o.height = height;
    o.progressive = progressive;
    o.quality = 90;
    o.grain = 8;
    o.seed = seed;
    return makeJpeg(o);
}

std::string manyScanJpeg(int width, int height, int scans) {
    JpegOptions o;
    o.width = width;
    o.height = height;
    o.components = 1;
    o.progressive = true;
    o.scans = scans;
    o.plain = true;
    o.quality = 50;
    return makeJpeg(o);
}

}  // namespace qbtest

#include "output/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>

namespace qb::output::detail {

namespace {

unsigned byteAt(std::string_view file, std::size_t at) { return static_cast<unsigned char>(file[at]); }

unsigned be16(std::string_view file, std::size_t at) { return (byteAt(file, at) << 8) | byteAt(file, at + 1); }

bool isFrameStart(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isRestart(unsigned marker) { return marker >= 0xD0 && marker <= 0xD7; }

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The frame header's size, components and the blocks its sampling stores; false when malformed.
bool readFrame(std::string_view body, JpegHeader& header) {
    if (body.size() < 6) return false;
    header.height = static_cast<int>(be16(body, 1));
    header.width = static_cast<int>(be16(body, 3));
    header.components = static_cast<int>(byteAt(body, 5));
    if (header.width == 0 || header.height == 0 || header.components < 1 || header.components > 4 ||
        body.size() < 6 + 3 * static_cast<std::size_t>(header.components))
        return false;
    unsigned maxH = 1, maxV = 1;
    for (int c = 0; c < header.components; ++c) {
        const unsigned sampling = byteAt(body, 6 + 3 * c + 1);
        if ((sampling >> 4) < 1 || (sampling >> 4) > 4 || (sampling & 15) < 1 || (sampling & 15) > 4) return false;
        maxH = std::max(maxH, sampling >> 4);
        maxV = std::max(maxV, sampling & 15);
    }
    header.blocks = 0;
    for (int c = 0; c < header.components; ++c) {
        const unsigned sampling = byteAt(body, 6 + 3 * c + 1);
        const unsigned h = sampling >> 4, v = sampling & 15;
        // Each component's blocks, rounded up to whole units of its sampling as the decoder keeps them.
        const std::uint64_t across = ceilDiv(ceilDiv(static_cast<std::uint64_t>(header.width) * h, maxH), 8);
        const std::uint64_t down = ceilDiv(ceilDiv(static_cast<std::uint64_t>(header.height) * v, maxV), 8);
        header.blocks += ceilDiv(across, h) * h * ceilDiv(down, v) * v;
    }
    return true;
}

// The offset of the marker that ends the entropy-coded data starting at at (file's size when none).
std::size_t skipEntropyData(std::string_view file, std::size_t at) {
    while (at + 1 < file.size()) {
        if (byteAt(file, at) != 0xFF) {
            ++at;
            continue;
        }
        const unsigned next = byteAt(file, at + 1);
        if (next == 0x00 || isRestart(next)) at += 2;
        else if (next == 0xFF) ++at;
        else return at;
    }
    return file.size();
}

// libjpeg's error manager, with where to jump back to and what went wrong.
struct ErrorTrap {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is one to the trap
    std::jmp_buf jump;
    JpegFailure failure;
    int warnings;
};

ErrorTrap& trapOf(j_common_ptr info) { return *reinterpret_cast<ErrorTrap*>(info->err); }

[[noreturn]] void giveUp(j_common_ptr info, JpegFailure why) {
    trapOf(info).failure = why;
    std::longjmp(trapOf(info).jump, 1);
}

[[noreturn]] void onError(j_common_ptr info) { giveUp(info, JpegFailure::damaged); }

// Warnings (level -1) are corrupt data: a file cut short ends the decoding at once, others after
// a bounded number. Traces are ignored.
void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    if (info->err->msg_code == JWRN_JPEG_EOF || ++trapOf(info).warnings > kMaxJpegWarnings)
        giveUp(info, JpegFailure::damaged);
}

void noOutput(j_common_ptr) {}

void onProgress(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans)
        giveUp(info, JpegFailure::tooManyScans);
}

struct Decoder {
    jpeg_decompress_struct info{};
    ErrorTrap trap{};
    jpeg_progress_mgr progress{};
    std::vector<unsigned char> row;  // one row of CMYK
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // Safe on a struct libjpeg never set up (its memory manager is then null).
    ~Decoder() { jpeg_destroy_decompress(&info); }
};

unsigned char mix(unsigned a, unsigned b) { return static_cast<unsigned char>((a * b + 127) / 255); }

// CMYK to RGB; an Adobe file stores its inks inverted (255 is no ink).
void cmykRowToRgb(const unsigned char* cmyk, unsigned char* rgb, std::size_t pixels, bool inverted) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = cmyk + i * 4;
        const unsigned k = inverted ? p[3] : 255u - p[3];
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = mix(inverted ? p[c] : 255u - p[c], k);
    }
}

// All of libjpeg's work runs in this frame, which holds no object with a destructor: an error
// jumps back to its setjmp and leaves the clean-up to the caller's Decoder.
bool runDecoder(Decoder& d, std::string_view file, int denominator, DecodedRgb& out) {
    d.info.err = jpeg_std_error(&d.trap.manager);
    d.trap.manager.error_exit = onError;
    d.trap.manager.emit_message = onMessage;
    d.trap.manager.output_message = noOutput;
    d.trap.failure = JpegFailure::damaged;
    d.trap.warnings = 0;
    if (setjmp(d.trap.jump) != 0) return false;
    jpeg_create_decompress(&d.info);
    d.progress.progress_monitor = onProgress;
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(file.data()), static_cast<unsigned long>(file.size()));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) {
        d.trap.failure = JpegFailure::unreadable;
        return false;
    }
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    d.info.scale_num = 1;
    d.info.scale_denom = static_cast<unsigned>(denominator);
    jpeg_start_decompress(&d.info);
    out.width = static_cast<int>(d.info.output_width);
    out.height = static_cast<int>(d.info.output_height);
    const std::size_t rowPixels = d.info.output_width;
    out.rgb.resize(rowPixels * 3 * d.info.output_height);
    if (cmyk) d.row.resize(rowPixels * 4);
    const bool inverted = d.info.saw_Adobe_marker;
    while (d.info.output_scanline < d.info.output_height) {
        unsigned char* rgbRow = out.rgb.data() + rowPixels * 3 * d.info.output_scanline;
        JSAMPROW target = cmyk ? d.row.data() : rgbRow;
        if (jpeg_read_scanlines(&d.info, &target, 1) != 1) return false;
        if (cmyk) cmykRowToRgb(d.row.data(), rgbRow, rowPixels, inverted);
    }
    return true;
}

}  // namespace

bool looksLikeJpeg(std::string_view file) {
    return file.size() >= 3 && byteAt(file, 0) == 0xFF && byteAt(file, 1) == 0xD8 && byteAt(file, 2) == 0xFF;
}

std::optional<JpegHeader> readJpegHeader(std::string_view file) {
    if (!looksLikeJpeg(file)) return std::nullopt;
    JpegHeader header;
    bool frame = false;
    std::size_t at = 2;
    while (at + 1 < file.size()) {
        if (byteAt(file, at) != 0xFF) {
            at = skipEntropyData(file, at);  // stray bytes between segments, as the decoder skips them
            continue;
        }
        const unsigned marker = byteAt(file, at + 1);
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        at += 2;
        if (marker == 0xD9) break;
        if (isRestart(marker) || marker == 0x01 || marker == 0x00) continue;
        if (at + 2 > file.size()) break;
        const std::size_t length = be16(file, at);
        if (length < 2 || at + length > file.size()) break;
        const std::string_view body = file.substr(at + 2, length - 2);
        at += length;
        if (isFrameStart(marker) && !frame) {
            if (!readFrame(body, header)) return std::nullopt;
            header.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frame = true;
        } else if (marker == 0xDA) {
            ++header.scans;
            at = skipEntropyData(file, at);
        }
    }
    if (!frame) return std::nullopt;
    return header;
}

int jpegScaleDenominator(int width, int targetWidth) {
    if (targetWidth <= 0 || width <= 0) return 1;
    const std::uint64_t wanted = static_cast<std::uint64_t>(std::min(targetWidth, width));
    // The scaled width before rounding, so that a narrow picture keeps its shape.
    for (int denominator : {8, 4, 2})
        if (static_cast<std::uint64_t>(width) >= wanted * denominator) return denominator;
    return 1;
}

std::uint64_t jpegDecodeBytes(const JpegHeader& header, int targetWidth) {
    const auto width = static_cast<std::uint64_t>(std::max(0, header.width));
    const auto height = static_cast<std::uint64_t>(std::max(0, header.height));
    const auto components = static_cast<std::uint64_t>(std::clamp(header.components, 1, 4));
    const std::uint64_t denominator = jpegScaleDenominator(header.width, targetWidth);
    const std::uint64_t outWidth = ceilDiv(width, denominator);
    // The decoded picture, one CMYK row, and the rows of an iMCU row at full width with their
    // context (at most 4x4 sampling), plus the decoder's tables.
    std::uint64_t bytes = outWidth * ceilDiv(height, denominator) * 3 + outWidth * 4 +
                          ceilDiv(width, 8) * 8 * components * 32 * 3 + (1u << 20);
    // A file of several scans keeps every block's coefficients (64 of 2 bytes) until its last scan.
    if (header.progressive || header.scans > 1) {
        const std::uint64_t blocks =
            header.blocks != 0 ? header.blocks : ceilDiv(width, 8) * ceilDiv(height, 8) * components;
        bytes += blocks * 64 * sizeof(JCOEF);
    }
    return bytes;
}

std::optional<DecodedRgb> decodeJpegForWidth(std::string_view file, int targetWidth, JpegFailure* failure) {
    auto fail = [failure](JpegFailure why) -> std::optional<DecodedRgb> {
        if (failure != nullptr) *failure = why;
        return std::nullopt;
    };
    const std::optional<JpegHeader> header = readJpegHeader(file);
    if (!header) return fail(JpegFailure::unreadable);
    if (header->scans > kMaxJpegScans) return fail(JpegFailure::tooManyScans);
    DecodedRgb out;
    {
        Decoder decoder;
        if (!runDecoder(decoder, file, jpegScaleDenominator(header->width, targetWidth), out))
            return fail(decoder.trap.failure);
    }
    if (failure != nullptr) *failure = JpegFailure::none;
    return out;
}

}  // namespace qb::output::detail

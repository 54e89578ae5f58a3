/*
 * Compresses data of any length into one gzip stream while holding only a piece of the input at a
 * time. gzipOf and gzipZeros supply a pointer for each piece, deflateAll cuts the count into
 * pieces, and gzipPieces runs zlib over them until the source says it is done.
 */
#include "support/gzip_body.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace qbtest {

namespace {

// Feeds count bytes, taken from next(), through one gzip stream.
template <class Next>
std::string deflateAll(std::uint64_t count, Next next) {
    std::uint64_t left = count;
    return gzipPieces([&](std::string_view& piece) {
        // At most 1 MiB a piece: 2,500,000 bytes go as 1,048,576 twice and then 402,848. A count
        // of 0 gives one empty piece, which still makes a complete stream.
        const auto take = static_cast<uInt>(std::min<std::uint64_t>(left, 1u << 20));
        piece = std::string_view(reinterpret_cast<const char*>(next(take)), take);
        left -= take;
        return left > 0;
    });
}

}  // namespace

std::string gzipPieces(const std::function<bool(std::string_view&)>& next) {
    z_stream z{};
    // Adding 16 to the window bits 15 asks zlib for a gzip header and trailer instead of its own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    int flush = Z_NO_FLUSH;
    do {
        std::string_view piece;
        flush = next(piece) ? Z_NO_FLUSH : Z_FINISH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        // A full output buffer may mean that zlib holds more, so it is called again until it
        // leaves room.
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

std::string gzipOf(const std::string& bytes) {
    std::uint64_t at = 0;
    return deflateAll(bytes.size(), [&](uInt take) {
        const auto* p = reinterpret_cast<const Bytef*>(bytes.data() + at);
        at += take;
        return p;
    });
}

std::string gzipZeros(std::uint64_t count) {
    // As long as the largest piece deflateAll asks for, so every piece can point at the same
    // block.
    static const std::string zeros(1u << 20, '\0');
    return deflateAll(count, [](uInt) { return reinterpret_cast<const Bytef*>(zeros.data()); });
}

}  // namespace qbtest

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
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    std::uint64_t left = count;
    int flush = Z_NO_FLUSH;
    do {
        const auto take = static_cast<uInt>(std::min<std::uint64_t>(left, 1u << 20));
        z.next_in = const_cast<Bytef*>(next(take));
        z.avail_in = take;
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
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

}  // namespace

std::string gzipOf(const std::string& bytes) {
    std::uint64_t at = 0;
    return deflateAll(bytes.size(), [&](uInt take) {
        const auto* p = reinterpret_cast<const Bytef*>(bytes.data() + at);
        at += take;
        return p;
    });
}

std::string gzipZeros(std::uint64_t count) {
    static const std::string zeros(1u << 20, '\0');
    return deflateAll(count, [](uInt) { return reinterpret_cast<const Bytef*>(zeros.data()); });
}

}  // namespace qbtest

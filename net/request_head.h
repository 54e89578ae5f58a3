#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::net::detail {

// What the helper reads from a request head before a worker takes the request. The path
// is the target before any "?", as sent (not decoded).
struct RequestHead {
    std::string method;
    std::string path;
    std::optional<uint64_t> length;  // the first Content-Length, read as its leading digits
    bool chunked = false;            // Transfer-Encoding: chunked (any letter case)
    bool expectsContinue = false;    // Expect: 100-continue
};

// The head, request line to empty line; nullopt when it has no request line.
std::optional<RequestHead> parseRequestHead(std::string_view head);

// The longest chunk-size or trailer line of a chunked body, its line end included.
inline constexpr std::size_t kChunkLineLimit = 8192;

// Finds the end of a body in the chunked transfer coding, fed piece by piece: the last
// chunk and the trailer lines after it. Work and memory stay small whatever comes.
class ChunkedBodyEnd {
public:
    // lineTooLong: a chunk-size or trailer line is longer than kChunkLineLimit.
    enum class State { more, done, malformed, lineTooLong };
    // Takes the next bytes of the body; what follows its end is ignored.
    State feed(std::string_view bytes);
    State state() const { return state_; }

private:
    enum class Expect { sizeLine, data, dataEnd, trailer };
    void lineDone();

    State state_ = State::more;
    Expect expect_ = Expect::sizeLine;
    uint64_t dataLeft_ = 0;
    std::string line_;
};

}  // namespace qb::net::detail

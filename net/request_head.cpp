/*
 * Reads what is needed of an HTTP request before its body is handled. parseRequestHead picks the
 * method, the path and three headers out of a head in one pass, while ChunkedBodyEnd follows a
 * chunked body across pieces of any size. Its feed counts chunk data without storing it and
 * gathers the other lines for lineDone, which moves the parser on. Once the state is no longer
 * more, further calls to feed change nothing.
 */
#include "net/request_head.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/helpers.h"

namespace qb::net::detail {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::optional<RequestHead> parseRequestHead(std::string_view head) {
    const auto lineEnd = head.find('\n');
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto space = requestLine.find(' ');
    // No space, or a space right at the start, means there is no method to take, so the head is
    // refused.
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    RequestHead out;
    out.method = std::string(requestLine.substr(0, space));
    std::string_view target = requestLine.substr(space + 1);
    target = target.substr(0, target.find(' '));
    out.path = std::string(target.substr(0, target.find('?')));

    bool seenLength = false, seenCoding = false, seenExpect = false;
    // at stands on the line feed before the next header line, so a head without a line feed skips
    // the loop and a final line feed ends it.
    for (std::size_t at = lineEnd; at != std::string_view::npos && at + 1 < head.size();) {
        const auto next = head.find('\n', at + 1);
        const std::string_view line = head.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        at = next;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = toLowerAscii(std::string(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        // The seen flags make the first header of a name win; later repeats are ignored.
        if (name == "content-length" && !seenLength) {
            seenLength = true;
            out.length = std::strtoull(std::string(value).c_str(), nullptr, 10);
        } else if (name == "transfer-encoding" && !seenCoding) {
            seenCoding = true;
            out.chunked = toLowerAscii(std::string(value)) == "chunked";
        } else if (name == "expect" && !seenExpect) {
            seenExpect = true;
            out.expectsContinue = value == "100-continue";
        }
    }
    return out;
}

ChunkedBodyEnd::State ChunkedBodyEnd::feed(std::string_view bytes) {
    while (state_ == State::more && !bytes.empty()) {
        if (expect_ == Expect::data) {
            const auto take = static_cast<std::size_t>(std::min<uint64_t>(dataLeft_, bytes.size()));
            dataLeft_ -= take;
            bytes.remove_prefix(take);
            if (dataLeft_ == 0) expect_ = Expect::dataEnd;
            continue;
        }
        const auto newline = bytes.find('\n');
        const std::size_t take = newline == std::string_view::npos ? bytes.size() : newline + 1;
        // Checked before appending, so line_ never grows past the limit even when a line arrives
        // in many small pieces.
        if (line_.size() + take > kChunkLineLimit) {
            state_ = State::lineTooLong;
            break;
        }
        line_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (newline != std::string_view::npos) lineDone();
    }
    return state_;
}

void ChunkedBodyEnd::lineDone() {
    const std::string_view line = line_;
    switch (expect_) {
        case Expect::sizeLine: {
            char* end = nullptr;
            errno = 0;
            // Base 16 reading stops at the first other character: "1a;x" gives 26 and the
            // extension is ignored. A line without digits leaves end at the start and is
            // malformed.
            const unsigned long long size = std::strtoull(line_.c_str(), &end, 16);
            if (end == line_.c_str() || errno == ERANGE) {
                state_ = State::malformed;
            } else if (size == 0) {
                expect_ = Expect::trailer;
            } else {
                dataLeft_ = size;
                expect_ = Expect::data;
            }
            break;
        }
        case Expect::dataEnd:
            if (line == "\r\n")
                expect_ = Expect::sizeLine;
            else
                state_ = State::malformed;
            break;
        case Expect::trailer:
            // Other trailer lines are skipped until a bare CR LF, so "0\r\n\r\n" ends the body.
            if (line == "\r\n") state_ = State::done;
            break;
        case Expect::data:
            break;
    }
    line_.clear();
}

}  // namespace qb::net::detail

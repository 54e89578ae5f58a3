/*
 * Splits a multipart/form-data body, fed in pieces of any size, into part heads and part content.
 * formBoundary finds the boundary in the Content-Type, and the FormParts constructor builds its
 * two delimiters from such a boundary. feed() appends to buffer_ and repeats step(), which goes
 * from the first boundary to a head, its content and the bytes after the next boundary, then back
 * to a head. Head lines fill part_ through parseDisposition, and onHead_ gets it before onData_
 * gets content. Once state_ leaves State::more, further input is ignored.
 */
#include "net/form_parts.h"

#include "core/helpers.h"

namespace qb::net::detail {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Past this many used bytes the buffer is moved down, so that it never grows with the body.
constexpr std::size_t kCompactAt = 65536;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The prefix must be lower case already, since only the text is lowered.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && toLowerAscii(std::string(text.substr(0, prefix.size()))) == prefix;
}

// A parameter value from pos on: a quoted string or a token up to the next ";"; pos ends
// after it. Browsers send a file name's quotes as they are (Windows paths keep their
// backslashes), so a quoted string ends at the quote that ends the parameter.
std::string paramValue(std::string_view text, std::size_t& pos) {
    if (pos < text.size() && text[pos] == '"') {
        const std::size_t from = pos + 1;
        // A quote counts as the end only if blanks and then ";" or the end of the text follow. In
        // "a"b.txt" the second quote is followed by b, so the search goes on and the value is
        // a"b.txt.
        for (std::size_t quote = text.find('"', from); quote != std::string_view::npos;
             quote = text.find('"', quote + 1)) {
            std::size_t after = quote + 1;
            while (after < text.size() && isBlank(text[after])) ++after;
            if (after == text.size() || text[after] == ';') {
                pos = quote + 1;
                return std::string(text.substr(from, quote - from));
            }
        }
        // No quote ends the value, so it takes all the remaining text.
        pos = text.size();
        return std::string(text.substr(from));
    }
    // std::min turns npos into the text's size, so the last parameter needs no ";" after it.
    const std::size_t end = std::min(text.find(';', pos), text.size());
    std::string value(trimBlanks(text.substr(pos, end - pos)));
    pos = end;
    return value;
}

}  // namespace

std::string formBoundary(std::string_view contentType) {
    const std::string lower = toLowerAscii(std::string(contentType));
    const std::size_t at = lower.find("boundary=");
    if (at == std::string::npos) return {};
    std::size_t pos = at + 9;
    // The value is read from the original text, not the lowered copy, because the boundary is
    // case-sensitive.
    return paramValue(contentType, pos);
}

bool parseDisposition(std::string_view line, PartNames& names) {
    static constexpr std::string_view kHeader = "content-disposition:";
    if (!startsWithNoCase(line, kHeader)) return false;
    const std::string_view rest = line.substr(kHeader.size());
    std::size_t pos = std::min(rest.find(';'), rest.size());
    if (toLowerAscii(std::string(trimBlanks(rest.substr(0, pos)))) != "form-data") return false;
    PartNames found;
    // At the top of each round pos is on a ";" or at the end.
    while (pos < rest.size()) {
        ++pos;  // the ";"
        const std::size_t keyEnd = std::min(rest.find_first_of("=;", pos), rest.size());
        const std::string key = toLowerAscii(std::string(trimBlanks(rest.substr(pos, keyEnd - pos))));
        pos = keyEnd;
        // A parameter without "=" has no value and is skipped.
        if (pos == rest.size() || rest[pos] == ';') continue;
        ++pos;  // the "="
        while (pos < rest.size() && isBlank(rest[pos])) ++pos;
        std::string value = paramValue(rest, pos);
        if (key == "name") found.name = std::move(value);
        if (key == "filename") found.fileName = std::move(value);
        pos = std::min(rest.find(';', pos), rest.size());
    }
    // Replaced as a whole, so a later disposition line without a file name clears an earlier one.
    names = std::move(found);
    return true;
}

FormParts::FormParts(std::string_view boundary, OnHead onHead, OnData onData, PartHeadLimits limits)
    : firstDelimiter_("--" + std::string(boundary) + "\r\n"),
      delimiter_("\r\n--" + std::string(boundary)),
      onHead_(std::move(onHead)),
      onData_(std::move(onData)),
      limits_(limits) {
    // feed() then returns at once and neither callback is called.
    if (boundary.empty()) state_ = State::malformed;
}

FormParts::State FormParts::feed(std::string_view bytes) {
    if (state_ != State::more) return state_;
    buffer_.append(bytes);
    while (state_ == State::more && step()) {
    }
    if (offset_ == buffer_.size() || offset_ >= kCompactAt) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    return state_;
}

// Only the offset moves. The views that step() holds into buffer_ stay valid, and feed() erases
// the used bytes after its loop.
void FormParts::consume(std::size_t bytes) { offset_ += bytes; }

bool FormParts::step() {
    const std::string_view left = std::string_view(buffer_).substr(offset_);
    switch (expect_) {
        case Expect::firstBoundary: {
            // What comes before the first boundary is passed over.
            const std::size_t at = left.find(firstDelimiter_);
            if (at == std::string_view::npos) {
                // Keeps one byte less than the delimiter, as its start may be at the end of this
                // piece. With a 7-byte delimiter and 20 bytes, 14 are dropped and 6 stay.
                if (left.size() >= firstDelimiter_.size()) consume(left.size() - firstDelimiter_.size() + 1);
                return false;
            }
            consume(at + firstDelimiter_.size());
            expect_ = Expect::head;
            return true;
        }
        case Expect::head: {
            const std::size_t end = left.find(kLineEnd);
            // A line with its end, or what is known of it so far.
            const std::size_t lineBytes = end == std::string_view::npos ? left.size() + 1 : end + kLineEnd.size();
            // An unfinished line needs at least one more byte, hence the + 1 above. With a limit
            // of 4096, 4095 bytes still wait and 4096 without a line end fail, so an endless line
            // cannot fill the buffer.
            if (lineBytes > limits_.lineBytes || headBytes_ + lineBytes > limits_.totalBytes) {
                state_ = State::headTooLarge;
                return false;
            }
            if (end == std::string_view::npos) return false;
            headBytes_ += lineBytes;
            consume(lineBytes);
            if (end == 0) {
                expect_ = Expect::content;
                // Returning true does no harm after a stop, since the loop in feed() checks state_
                // too.
                if (!onHead_(part_)) state_ = State::stopped;
                return true;
            }
            // The empty line that ends the head returned above and is not counted.
            if (++headLines_ > limits_.lines) {
                state_ = State::headTooLarge;
                return false;
            }
            (void)parseDisposition(left.substr(0, end), part_);
            return true;
        }
        case Expect::content: {
            const std::size_t end = left.find(delimiter_);
            // Without the delimiter, all but its possible start is content.
            std::size_t content = end;
            if (end == std::string_view::npos)
                content = left.size() >= delimiter_.size() ? left.size() - delimiter_.size() + 1 : 0;
            // An empty part gives no onData_ call. The pointer leads into buffer_, so the callback
            // must use or copy the bytes before it returns.
            if (content > 0 && !onData_(left.data(), content)) {
                state_ = State::stopped;
                return false;
            }
            consume(content);
            if (end == std::string_view::npos) return false;
            consume(delimiter_.size());
            expect_ = Expect::afterBoundary;
            return true;
        }
        case Expect::afterBoundary:
            // Two bytes decide between the closing "--" and a line end, so a single one has to
            // wait.
            if (left.size() < 2) return false;
            if (left.substr(0, 2) == "--") {
                state_ = State::done;
                return false;
            }
            if (left.substr(0, 2) != kLineEnd) {
                state_ = State::malformed;
                return false;
            }
            consume(kLineEnd.size());
            expect_ = Expect::head;
            // The names and the head limits apply to each part alone, so all three start afresh.
            part_ = PartNames{};
            headLines_ = 0;
            headBytes_ = 0;
            return true;
    }
    return false;
}

}  // namespace qb::net::detail

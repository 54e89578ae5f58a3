#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qb::net::detail {

// Bounds on the head of one part of a multipart form. Browsers send two lines (the
// disposition with the field's name and file name, and a type); a file name may be long
// (255 UTF-8 characters, percent-escaped), so a line may hold a few KiB.
struct PartHeadLimits {
    std::size_t lines = 16;
    std::size_t lineBytes = 4096;   // a line with its line end
    std::size_t totalBytes = 8192;  // all lines and the empty one after them
};

// The boundary named by a multipart/form-data Content-Type; "" when it names none.
std::string formBoundary(std::string_view contentType);

// The field name and file name of a part's Content-Disposition line (the header's name
// included); false when the line is not a form-data disposition.
struct PartNames {
    std::string name;
    std::string fileName;
};
bool parseDisposition(std::string_view line, PartNames& names);

// Reads a multipart/form-data body fed piece by piece: the head of each part goes to
// `onHead`, its content to `onData` (in pieces); what comes before the first boundary is
// passed over. Memory stays within the part head bound and the boundary's length, whatever
// comes. A callback that returns false ends the reading.
class FormParts {
public:
    enum class State { more, done, malformed, headTooLarge, stopped };
    using OnHead = std::function<bool(const PartNames& part)>;
    using OnData = std::function<bool(const char* data, std::size_t size)>;

    FormParts(std::string_view boundary, OnHead onHead, OnData onData, PartHeadLimits limits = {});

    // Takes the next bytes of the body; what follows the closing boundary is ignored.
    State feed(std::string_view bytes);
    State state() const { return state_; }

private:
    enum class Expect { firstBoundary, head, content, afterBoundary };
    bool step();  // one step over the buffer; false when it needs more bytes or has ended
    bool headLine(std::string_view line);
    void consume(std::size_t bytes);

    std::string firstDelimiter_;  // "--" boundary CRLF
    std::string delimiter_;       // CRLF "--" boundary
    OnHead onHead_;
    OnData onData_;
    PartHeadLimits limits_;
    State state_ = State::more;
    Expect expect_ = Expect::firstBoundary;
    std::string buffer_;
    std::size_t offset_ = 0;  // bytes of buffer_ already used
    PartNames part_;
    std::size_t headLines_ = 0;
    std::size_t headBytes_ = 0;
};

}  // namespace qb::net::detail

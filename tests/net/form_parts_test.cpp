// The helper's reading of multipart forms: boundaries, dispositions, parts fed piece by
// piece, and the bounds on a part's head.
#include "net/form_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qb::net::detail::FormParts;
using qb::net::detail::PartHeadLimits;
using qb::net::detail::PartNames;
using State = FormParts::State;

namespace {

// Defaulted equality lets a test compare the whole list of parts at once, so a missing, extra or
// reordered part fails along with a wrong field.
struct Part {
    std::string name;
    std::string fileName;
    std::string content;
    bool operator==(const Part&) const = default;
};

struct Read {
    // Starting at more lets the loop in readForm feed the first piece; an empty body is never fed
    // and leaves this value.
    State state = State::more;
    std::vector<Part> parts;
};

// Feeds body in pieces of `piece` bytes (0: at once).
Read readForm(const std::string& body, std::size_t piece = 0, PartHeadLimits limits = {}) {
    Read read;
    FormParts form(
        "b",
        [&](const PartNames& names) {
            // Each head opens a new entry with empty content. The data callback appends to the
            // last entry, so a head has to be reported before any of its data.
            read.parts.push_back(Part{names.name, names.fileName, ""});
            return true;
        },
        [&](const char* data, std::size_t size) {
            read.parts.back().content.append(data, size);
            return true;
        },
        limits);
    // The added one keeps the step above zero even for an empty body, and a single feed then takes
    // everything.
    if (piece == 0) piece = body.size() + 1;
    // Feeding ends at the first state other than more, so with small pieces the bytes after the
    // closing boundary may never be fed.
    for (std::size_t at = 0; at < body.size() && read.state == State::more; at += piece)
        read.state = form.feed(std::string_view(body).substr(at, piece));
    return read;
}

TEST(FormBoundary, IsTakenFromTheContentType) {
    // A quoted value keeps its space and semicolon, the parameter name matches in any case, and a
    // missing boundary reads the same as an empty one.
    const struct {
        std::string contentType;
        std::string boundary;
    } cases[] = {
        {"multipart/form-data; boundary=----WebKitFormBoundaryx1", "----WebKitFormBoundaryx1"},
        {"multipart/form-data; boundary=\"a b;c\"", "a b;c"},
        {"multipart/form-data; BOUNDARY=abc; charset=utf-8", "abc"},
        {"multipart/form-data", ""},
        {"multipart/form-data; boundary=", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qb::net::detail::formBoundary(c.contentType), c.boundary) << c.contentType;
}

TEST(FormDisposition, NamesComeFromFormDataLinesOnly) {
    // 675 repeats of 12 bytes after a 38-byte start give a line of 8138 bytes, full of places
    // where a quoted value could end. The first repeat closes the name at once, so the name is
    // empty.
    const std::string hostile = "Content-Disposition: form-data; name=\"" + [] {
        std::string s;
        for (int i = 0; i < 675; ++i) s += "\";filename=\"";
        return s;
    }();
    const struct {
        std::string line;
        bool formData;
        std::string name;
        std::string fileName;
    } cases[] = {
        {"Content-Disposition: form-data; name=\"file\"; filename=\"a.epub\"", true, "file", "a.epub"},
        {"content-disposition:FORM-DATA;NAME=\"host\"", true, "host", ""},
        {"Content-Disposition: form-data; filename=\"x;y.epub\"; name=port", true, "port", "x;y.epub"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"say \"hi\" now.epub\"", true, "file",
         "say \"hi\" now.epub"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"C:\\Users\\me\\a.epub\"", true, "file",
         "C:\\Users\\me\\a.epub"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"b.epub\"; filename*=UTF-8''c.epub", true, "file",
         "b.epub"},
        {"Content-Disposition: form-data; name=\"файл\"; filename=\"книга.epub\"", true, "файл", "книга.epub"},
        {"Content-Disposition: form-data", true, "", ""},
        {"Content-Disposition: attachment; name=\"file\"", false, "", ""},
        {"Content-Type: text/plain", false, "", ""},
        {hostile, true, "", ""},
    };
    for (const auto& c : cases) {
        // Both fields start filled, so a parse that leaves an absent name untouched shows up as
        // "old" instead of "".
        PartNames names{"old", "old"};
        EXPECT_EQ(qb::net::detail::parseDisposition(c.line, names), c.formData) << c.line;
        if (!c.formData) continue;
        EXPECT_EQ(names.name, c.name) << c.line;
        // For the long line only the name is checked; the empty file name in its row is not an
        // expectation.
        if (c.line != hostile) {
            EXPECT_EQ(names.fileName, c.fileName) << c.line;
        }
    }
}

TEST(FormParts, ReadsTheSamePartsWhateverThePieces) {
    // The file's content holds near misses of the delimiter: a line end with another boundary,
    // with one dash, and with two dashes right before the real delimiter. All of them must come
    // back as content, while the preamble and epilogue must not.
    const std::string body =
        "preamble\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.epub\"\r\nContent-Type: "
        "application/epub+zip\r\n\r\nPK\r\n--c\r\n-\r\n--\r\n--b\r\nContent-Disposition: form-data; "
        "name=\"host\"\r\n\r\n127.0.0.1\r\n--b\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n--b--\r\n"
        "epilogue";
    const std::vector<Part> expected = {
        {"file", "a.epub", "PK\r\n--c\r\n-\r\n--"}, {"host", "", "127.0.0.1"}, {"empty", "", ""}};
    // Pieces of one byte cut every delimiter and head line at each possible place; 0 feeds the
    // body whole.
    for (const std::size_t piece : {0, 1, 2, 5, 64}) {
        const Read read = readForm(body, piece);
        EXPECT_EQ(read.state, State::done) << piece;
        EXPECT_EQ(read.parts, expected) << piece;
    }
}

TEST(FormParts, FormsThatAreNotWholeAreNotDone) {
    const struct {
        std::string body;
        State state;
    } cases[] = {
        {"no boundary\r\n--c\r\n\r\nx\r\n--c--", State::more},
        {"--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--bXY", State::malformed},
        {"--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx", State::more},
        {"--b\r\nContent-Disposition: form-data; name=\"a\"", State::more},
    };
    // A state of more after the last byte means the form was cut short. Only a boundary followed
    // by neither a line end nor two dashes is malformed here.
    for (const auto& c : cases) EXPECT_EQ(readForm(c.body, 3).state, c.state) << c.body;
}

// A part head of `lines` lines of `lineBytes` bytes each, line ends included.
std::string headOf(std::size_t lines, std::size_t lineBytes) {
    std::string head;
    // The four bytes taken off are "X-" and the line end: for 100, 2 + 96 + 2. A lineBytes below 4
    // would wrap around.
    for (std::size_t i = 0; i < lines; ++i) head += "X-" + std::string(lineBytes - 4, 'h') + "\r\n";
    return head;
}

TEST(FormParts, APartHeadIsBoundedInLinesLengthAndTotal) {
    // These are the defaults that readForm also passes, so the cases follow the limits if they
    // change. The total cases work only while their second line stays within lineBytes, or the
    // line bound would refuse it first.
    const PartHeadLimits limits;
    const struct {
        std::string what;
        std::string head;
        bool fits;
    } cases[] = {
        {"most lines", headOf(limits.lines, 100), true},
        {"a line too many", headOf(limits.lines + 1, 100), false},
        {"longest line", headOf(1, limits.lineBytes), true},
        {"a line a byte too long", headOf(1, limits.lineBytes + 1), false},
        // The empty line that ends the head counts too.
        {"largest head", headOf(1, limits.lineBytes) + headOf(1, limits.totalBytes - limits.lineBytes - 2), true},
        {"a head a byte too large", headOf(1, limits.lineBytes) + headOf(1, limits.totalBytes - limits.lineBytes - 1),
         false},
    };
    for (const auto& c : cases) {
        const Read bounded = readForm("--b\r\n" + c.head + "\r\nx\r\n--b--", 1000);
        EXPECT_EQ(bounded.state, c.fits ? State::done : State::headTooLarge) << c.what;
    }
}

TEST(FormParts, ALineWithoutEndIsRefusedOnceItPassesTheBound) {
    // A megabyte of one header line: refused by the time the bound is passed, not at its end.
    FormParts form("b", [](const PartNames&) { return true; }, [](const char*, std::size_t) { return true; });
    const PartHeadLimits limits;
    EXPECT_EQ(form.feed("--b\r\nContent-Disposition: form-data; name=\""), State::more);
    std::size_t fed = 0;
    State state = State::more;
    // The cap of 1 MiB ends the loop even if the line is never refused.
    while (state == State::more && fed < (1u << 20)) {
        state = form.feed(std::string(64, 'n'));
        fed += 64;
    }
    EXPECT_EQ(state, State::headTooLarge);
    // The 38 bytes fed before the loop belong to the same line but are not in this count. With a
    // bound of 8192, the line would hold 8166 bytes after 127 pieces and 8230 after 128, when fed
    // is exactly 8192.
    EXPECT_LE(fed, limits.lineBytes);
}

TEST(FormParts, ACallbackThatRefusesStopsTheReading) {
    int heads = 0;
    // The first head is accepted and the second refused. These heads have no lines at all, yet
    // each is still reported.
    FormParts form("b", [&](const PartNames&) { return ++heads < 2; }, [](const char*, std::size_t) { return true; });
    EXPECT_EQ(form.feed("--b\r\n\r\nx\r\n--b\r\n\r\ny\r\n--b\r\n\r\nz\r\n--b--"), State::stopped);
    // The third part lies in the same feed, so a count of 2 shows that no head is reported after
    // the refusal.
    EXPECT_EQ(heads, 2);
}

}  // namespace

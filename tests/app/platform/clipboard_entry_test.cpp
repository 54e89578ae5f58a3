/*
 * Checks how a clipboard record of HTML is taken apart and written, and how raw clipboard bytes
 * become UTF-8 text. The records follow the Windows HTML clipboard layout: key lines whose offsets
 * count bytes from the record's start, then the page. Helpers turn offsets into the body into
 * offsets into the record. The expected order of choice is the document range, then the fragment
 * wrapped as a page, then the rest from the first <. A round trip ties the writer to the reader.
 */
#include "app/platform/clipboard_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using qb::app::clipboardBytesToText;
using qb::app::htmlFromEntry;
using qb::app::makeHtmlEntry;

// A record: header lines, then the body. A value "@N" is the offset N bytes into the body,
// written with ten digits (so with leading zeros), like the programs that write the format.
std::string record(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& body) {
    // Values that start with @ are shifted by bodyStart; others, such as -1 or a URL, go in as
    // given, so a case can hold an offset that is not valid.
    auto header = [&](std::size_t bodyStart) {
        std::string text;
        for (const auto& [key, value] : keys) {
            std::string v = value;
            if (!v.empty() && v[0] == '@') {
                const std::string n = std::to_string(bodyStart + std::stoul(v.substr(1)));
                // The fixed width keeps the header's length independent of bodyStart. The number
                // must fit in ten digits, or the unsigned padding count wraps.
                v = std::string(10 - n.size(), '0') + n;
            }
            text += key + ":" + v + "\r\n";
        }
        return text;
    };
    // The first pass only measures. With the single key StartHTML at @0 the header takes 10 + 10 +
    // 2 = 22 bytes, so the second pass writes 0000000022.
    const std::size_t start = header(0).size();
    return header(start) + body;
}

const std::string kDoc = "<html><body><!--StartFragment--><b>Grüße</b><!--EndFragment--></body></html>";
// Byte offsets, 32 and 46 in UTF-8, where ü and ß take two bytes each. Globals here are set up in
// order of definition, so kDoc must stay above these.
const std::size_t kFragStart = kDoc.find("<b>");
const std::size_t kFragEnd = kDoc.find("<!--EndFragment");
// The result when the reader falls back to the fragment: the marked part without its markers, in a
// bare html and body.
const std::string kFragment = "<html><body><b>Grüße</b></body></html>";
// Spells a body offset for record: at(38) gives @38, which record then shifts by the header's
// length.
std::string at(std::size_t n) { return "@" + std::to_string(n); }

// The fragment offsets written as short numbers; the header's length settles after a few rounds.
std::string unpaddedFragmentRecord() {
    std::string header;
    std::size_t start = 0;
    // Longer numbers lengthen the header, which moves the offsets again, so it is rebuilt until
    // its size equals the start it was computed from. The first round writes 32 and 46 in 34
    // bytes, the second 66 and 80, again in 34 bytes, and the loop ends.
    do {
        start = header.size();
        header = "StartFragment:" + std::to_string(start + kFragStart) + "\r\nEndFragment:" +
                 std::to_string(start + kFragEnd) + "\r\n";
    } while (header.size() != start);
    return header + kDoc;
}

// html and sourceUrl are what the reader must return for entry.
struct EntryCase {
    const char* name;
    std::string entry;
    std::string html;
    std::string sourceUrl;
};

TEST(HtmlFromEntry, ChoosesDocumentFragmentOrRestAndReadsTheHeaderOnly) {
    const std::string all = std::to_string(kDoc.size());
    // Some offsets depend on the exact bytes of their row. With LF endings the three header lines
    // take 19 + 17 + 25 = 61 bytes and the page 8, hence 61 and 69. The body with at(38) is a 30
    // byte line plus 8 bytes of markup. Changing such a text means counting again.
    const std::vector<EntryCase> cases = {
        {"whole document, not only the fragment and without wrapping",
         record({{"Version", "0.9"}, {"StartHTML", "@0"}, {"EndHTML", at(kDoc.size())}, {"StartFragment", at(kFragStart)},
                 {"EndFragment", at(kFragEnd)}, {"SourceURL", "https://example.org/a"}},
                kDoc),
         kDoc, "https://example.org/a"},
        {"document of -1 takes the fragment",
         record({{"StartHTML", "-1"}, {"EndHTML", "-1"}, {"StartFragment", at(kFragStart)}, {"EndFragment", at(kFragEnd)}},
                kDoc),
         kFragment, ""},
        {"missing document offsets take the fragment",
         record({{"StartFragment", at(kFragStart)}, {"EndFragment", at(kFragEnd)}}, kDoc), kFragment, ""},
        {"short numbers without padding read the same", unpaddedFragmentRecord(), kFragment, ""},
        {"an end one past the record fails; the fragment stands in",
         record({{"StartHTML", "@0"}, {"EndHTML", at(kDoc.size() + 1)}, {"StartFragment", at(kFragStart)},
                 {"EndFragment", at(kFragEnd)}},
                kDoc),
         kFragment, ""},
        {"an empty document range fails",
         record({{"StartHTML", at(5)}, {"EndHTML", at(5)}, {"StartFragment", at(kFragStart)}, {"EndFragment", at(kFragEnd)}},
                kDoc),
         kFragment, ""},
        {"a fragment end past the record falls back to the first <",
         record({{"Version", "0.9"}, {"StartFragment", at(kFragStart)}, {"EndFragment", at(kDoc.size() + 40)},
                 {"SourceURL", "https://example.org/cut"}},
                kDoc),
         kDoc, "https://example.org/cut"},
        {"negative offsets fail", record({{"StartHTML", "-5"}, {"EndHTML", at(3)}}, kDoc), kDoc, ""},
        {"no < anywhere gives nothing, SourceURL dropped",
         record({{"Version", "0.9"}, {"SourceURL", "https://example.org/x"}}, "only words"), "", ""},
        {"white space only gives nothing",
         record({{"StartHTML", "@0"}, {"EndHTML", at(4)}, {"SourceURL", "https://example.org/x"}}, " \r\n\t"), "", ""},
        {"SourceURL is trimmed", record({{"SourceURL", "   https://example.org/t \t"}}, "<p>x</p>"), "<p>x</p>",
         "https://example.org/t"},
        {"keys are case-sensitive", record({{"sourceurl", "https://example.org/t"}}, "<p>x</p>"), "<p>x</p>", ""},
        {"lines ended by LF alone",
         "StartHTML:00000061\nEndHTML:00000069\nSourceURL:https://e.org/\n<p>x</p>", "<p>x</p>", "https://e.org/"},
        {"raw HTML without a header", "<p>raw</p>", "<p>raw</p>", ""},
        {"plain text gives nothing", "just text\r\n", "", ""},
        // The page text after the header is not read for keys.
        {"SourceURL inside the page is not the source", record({{"Version", "0.9"}}, "<p>SourceURL:https://evil.test/</p>"),
         "<p>SourceURL:https://evil.test/</p>", ""},
        {"a page whose first line looks like a key",
         record({{"StartHTML", "@0"}, {"EndHTML", at(38)}}, "SourceURL:https://evil.test/\r\n<p>x</p>"),
         "SourceURL:https://evil.test/\r\n<p>x</p>", ""},
        {"offsets inside the page are not read",
         record({{"Version", "0.9"}}, "<p>x</p>\r\nStartFragment:0\r\nEndFragment:5\r\nStartHTML:0\r\nEndHTML:9\r\n"),
         "<p>x</p>\r\nStartFragment:0\r\nEndFragment:5\r\nStartHTML:0\r\nEndHTML:9\r\n", ""},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const qb::app::ClipboardContent content = htmlFromEntry(c.entry);
        EXPECT_EQ(content.html, c.html);
        EXPECT_EQ(content.sourceUrl, c.sourceUrl);
        // Plain text in the entry is not passed on through this field either.
        EXPECT_EQ(content.text, "");
    }
}

// The two header lines take 13 and 12 bytes and the page 8, 33 in all. An end of 21 cuts right
// behind "EndHTML:", as 13 + 8 = 21.
TEST(HtmlFromEntry, StartAtZeroTakesTheHeaderToo) {
    // Offsets count from the record's first byte: 0 is a valid start.
    EXPECT_EQ(htmlFromEntry("StartHTML:0\r\nEndHTML:21\r\n<p>x</p>").html, "StartHTML:0\r\nEndHTML:");
    // The end may be the record's size, not one past it.
    EXPECT_EQ(htmlFromEntry("StartHTML:0\r\nEndHTML:33\r\n<p>x</p>").html, "StartHTML:0\r\nEndHTML:33\r\n<p>x</p>");
    // The range fails here and there are no fragment offsets to try, so the text from the first <
    // is taken.
    EXPECT_EQ(htmlFromEntry("StartHTML:0\r\nEndHTML:34\r\n<p>x</p>").html, "<p>x</p>");
}

TEST(MakeHtmlEntry, RoundTripsHtmlAndSourceThroughTheReader) {
    struct Case {
        std::string html, url, expectedUrl;
    };
    // Pages that look like header lines must come back byte for byte. Falling back to the first <
    // would lose the lines ahead of <p> in the third row and the leading blanks in the last, so
    // those rows need working offsets. An address followed by a page title keeps only its trimmed
    // first line.
    const std::vector<Case> cases = {
        {"<meta charset='utf-8'><p>Grüße 日本</p>", "https://example.org/a?b=1", "https://example.org/a?b=1"},
        {"<p>SourceURL:https://evil.test/</p>\r\nEndHTML:1\r\n", "", ""},
        {"SourceURL:https://evil.test/\r\nStartHTML:0\r\n<p>x</p>", "", ""},
        {"<p>x</p>", " https://example.org/moz\nPage title\n", "https://example.org/moz"},
        {"  <p>leading blanks kept</p>  ", "https://example.org/", "https://example.org/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const std::string entry = makeHtmlEntry(c.html, c.url);
        const qb::app::ClipboardContent content = htmlFromEntry(entry);
        EXPECT_EQ(content.html, c.html);
        EXPECT_EQ(content.sourceUrl, c.expectedUrl);
    }
}

TEST(ClipboardBytesToText, DecodesUtf16DropsMarksAndEndsAtNul) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes, text;
    };
    // The s suffix keeps the bytes behind an embedded NUL, which a plain literal would lose on its
    // way into a std::string. In the surrogate row the units D83D DE00, low byte first, make
    // U+1F600, four bytes in UTF-8.
    const std::vector<Case> cases = {
        {"UTF-8 stays", "<p>é</p>", "<p>é</p>"},
        {"UTF-8 mark dropped", "\xEF\xBB\xBFhttps://e.org/", "https://e.org/"},
        {"UTF-16LE with mark", "\xFF\xFE<\0p\0>\0\xE9\0"s, "<p>é"},
        {"UTF-16BE with mark", "\xFE\xFF\0<\0p\0>\0\xE9"s, "<p>é"},
        {"UTF-16LE without mark", "h\0t\0t\0p\0:\0/\0/\0e\0.\0o\0r\0g\0\n\0T\0\0\0"s, "http://e.org\nT"},
        {"surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"ends at the first NUL", "abc\0def"s, "abc"},
        {"a NUL first gives nothing", "\0abc"s, ""},
        {"empty", "", ""},
        {"one byte", "x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clipboardBytesToText(c.bytes), c.text);
    }
}

}  // namespace

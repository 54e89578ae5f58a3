#include "app/core/article/article_file.h"

#include <gtest/gtest.h>

namespace {

using qb::InputKind;

TEST(ReadArticleFile, KindFromExtensionThenFromTheBytes) {
    const std::string html = "<!doctype html><html><body><p>Hi</p></body></html>";
    const std::string markdown = "# Title\n\nSome *text* here.\n\n- one\n- two\n";
    struct Case {
        std::string path;
        std::string bytes;
        InputKind kind;
        std::string fileName;
    };
    const std::vector<Case> cases = {
        {"C:\\docs\\Story.MD", "plain words", InputKind::markdown, "Story.MD"},
        {"/home/a/notes.markdown", "plain", InputKind::markdown, "notes.markdown"},
        {"page.htm", "just text", InputKind::html, "page.htm"},
        {"page.XHTML", "just text", InputKind::html, "page.XHTML"},
        {"saved.txt", html, InputKind::text, "saved.txt"},
        {"notes.old/readme", html, InputKind::html, "readme"},
        {"notes.old/readme", "Just a line of words.", InputKind::text, "readme"},
        {"ending.", markdown, InputKind::markdown, "ending."},
        {"letter.rtf", html, InputKind::html, "letter.rtf"},
        // Sniffed addresses are text: a file is never fetched.
        {"link.rtf", "https://example.org/story", InputKind::text, "link.rtf"},
        {"wiki", "https://en.wikipedia.org/wiki/Paper", InputKind::text, "wiki"},
        {"plain", "", InputKind::text, "plain"},
    };
    for (const auto& c : cases) {
        const qb::RawInput raw = qb::app::readArticleFile(c.path, c.bytes);
        EXPECT_EQ(raw.kind, c.kind) << c.path;
        EXPECT_EQ(raw.content, c.bytes);
        EXPECT_EQ(raw.fileName, c.fileName) << c.path;
        EXPECT_FALSE(raw.sourceUrl.has_value());
    }
}

}  // namespace

namespace {

TEST(IsBinaryContent, ANulByteOutsideUtf16Text) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"plain words\n", false},
        {"caf\xC3\xA9 and Latin-1 caf\xE9", false},
        {std::string("a\0b", 3), true},
        {std::string("\0", 1), true},
        {std::string("\xFF\xFEH\0i\0", 6), false},
        {std::string("\xFE\xFF\0H\0i", 6), false},
        {std::string("\xFFH\0i\0", 5), true},  // half a mark
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
    };
    for (const auto& [bytes, binary] : cases) EXPECT_EQ(qb::app::isBinaryContent(bytes), binary) << bytes.size();
}

}  // namespace

/*
 * Runs a table of paths and contents through readArticleFile and checks the kind, content, file
 * name and source address that come back. An extension the reader knows settles the kind whatever
 * the bytes hold; with no extension, or one it does not know, the bytes decide.
 */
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
    // saved.txt holds a whole HTML page and stays text, while the same bytes in letter.rtf come
    // back as HTML. The dot in notes.old belongs to the folder, so readme counts as having no
    // extension.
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
        // A link as the content does not become the source address either.
        EXPECT_FALSE(raw.sourceUrl.has_value());
    }
}

}  // namespace

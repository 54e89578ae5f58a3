/*
 * Checks the text lines that tell which images were left out and why. Each test builds articles
 * that hold nothing but image sources, passes them with two lists of source and reason pairs, and
 * compares the returned lines whole. One test covers order and duplicates, the other the
 * shortening of long sources.
 */
#include "app/core/article/left_out_images.h"

#include <gtest/gtest.h>

namespace {

using qb::app::leftOutImageLines;

qb::Article articleWith(const std::vector<std::string>& sources) {
    qb::Article article;
    for (const auto& source : sources) article.images.push_back({source, ""});
    return article;
}

TEST(LeftOutImageLines, EachSourceOnceInArticleOrderWithTheFetchReasonFirst) {
    const qb::Article first = articleWith({"a", "b"});
    const qb::Article second = articleWith({"c", "d"});
    // Source b is in both lists and keeps the reason of the first, "Gone." The lines follow the
    // articles, b, c, d, not the lists, and x, which neither article holds, comes last. Source a
    // has no reason and so no line.
    const auto lines = leftOutImageLines({&first, &second}, {{"d", "Not found (HTTP 404)."}, {"b", "Gone."}},
                                         {{"x", "Not listed."}, {"c", "Damaged."}, {"b", "Not a picture."}});
    EXPECT_EQ(lines, (std::vector<std::string>{"Image b left out: Gone.", "Image c left out: Damaged.",
                                               "Image d left out: Not found (HTTP 404).",
                                               "Image x left out: Not listed."}));
}

TEST(LeftOutImageLines, LongSourcesAreShortenedByCharacters) {
    // "é" is two bytes: the limit counts characters, never cutting one in half.
    const std::string head = "data:text/plain,";
    // Builds a source of the given number of characters. The head is ASCII, so its byte size is
    // its character count, 16; source(20) adds four "é" and takes 24 bytes.
    const auto source = [&head](std::size_t chars) {
        std::string text = head;
        for (std::size_t i = head.size(); i < chars; ++i) text += "\xC3\xA9";
        return text;
    };
    const std::size_t limit = qb::app::kShownSourceChars;
    // A source exactly at the limit stays whole. One character more and it is cut to limit - 3
    // characters plus three dots, so the shown text is again exactly the limit.
    const struct {
        std::size_t chars;
        std::string shown;
    } cases[] = {
        {limit, source(limit)},
        {limit + 1, source(limit - 3) + "..."},
        {1 << 20, source(limit - 3) + "..."},
    };
    for (const auto& c : cases) {
        const qb::Article article = articleWith({source(c.chars)});
        const auto lines = leftOutImageLines({&article}, {{source(c.chars), "Damaged."}}, {});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Image " + c.shown + " left out: Damaged.") << c.chars;
    }
}

}  // namespace

// A page whose h1 repeats its title, in any script: the article leaves the heading out, so the
// finished Markdown file and EPUB chapter show the title once. Real extraction, real renderers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/article.h"
#include "extract/extract_input.h"
#include "output/epub_article.h"
#include "output/text_files.h"
#include "support/book_clock.h"
#include "support/zip_reader.h"

namespace {

using namespace qb;

// Matches do not overlap, because each search resumes a whole word length after the last hit. The
// word must not be empty: the position would then never advance and the loop would not end.
std::size_t occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

// All three arguments go in unescaped, so they must be free of markup characters. The filler
// paragraph must not contain a title or heading from the table, or the counts in the test would
// rise.
std::string page(const std::string& lang, const std::string& title, const std::string& heading) {
    const std::string paragraph =
        "<p>The ferry leaves at dawn, crosses the bay in an hour, and returns before noon with the mail, "
        "the bread and a few travellers who walk up the hill to the square.</p>";
    return "<!doctype html><html lang=\"" + lang + "\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body><article><h1>" + heading + "</h1>" + paragraph + paragraph + paragraph +
           "</article></body></html>";
}

TEST(TitleHeading, AHeadingThatRepeatsTheTitleIsShownOnceInAnyScript) {
    struct Case {
        const char* lang;
        std::string title;
        std::string heading;
    };
    const std::vector<Case> cases = {
        {"ru", "Новости науки и техники за неделю", "Новости науки и техники за неделю"},
        {"el", "Ειδήσεις της ημέρας από την Αθήνα", "Ειδήσεις της ημέρας από την Αθήνα"},
        {"ja", "東京の天気予報と週末の過ごし方について", "東京の天気予報と週末の過ごし方について"},
        {"zh", "北京今天的天气预报和周末出行建议", "北京今天的天气预报和周末出行建议"},
        {"ar", "أخبار العلوم والتقنية في العالم العربي", "أخبار العلوم والتقنية في العالم العربي"},
        {"en", "Paper Boats on the Quiet River", "Paper Boats on the Quiet River"},
        // A heading that says something else stays.
        {"ja", "東京の天気予報と週末の過ごし方について", "大阪の経済ニュースと市場の動き"},
    };
    BuildOptions options;
    options.includeCover = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        RawInput input;
        input.kind = InputKind::html;
        input.content = page(c.lang, c.title, c.heading);
        input.sourceUrl = "https://news.test/story";
        const Article article = extract::extractInput(input, ExtractOptions{});
        // The counts below search for the title from the table, so they mean something only when
        // the article carries that same title. A mismatch ends the whole test, including the rows
        // that follow.
        ASSERT_EQ(article.title, c.title);

        const std::string markdown = output::buildMarkdown(article, options).data;
        // In a repeating row both checks count the same string, and a heading left in the article
        // would make it 2. In the last row the strings differ, so each must appear once.
        EXPECT_EQ(occurrences(markdown, c.title), 1u) << markdown;
        EXPECT_EQ(occurrences(markdown, c.heading), 1u) << markdown;

        const std::string epub = output::buildEpub(article, options, {}, qbtest::fixedBookClock()).data;
        const std::string chapter = qbtest::zipMember(epub, "OEBPS/chapter-001.xhtml");
        // The search starts at the body tag so that a title in the chapter's head is not counted.
        // If the tag is absent, substr throws and the test fails.
        const std::string body = chapter.substr(chapter.find("<body"));
        EXPECT_EQ(occurrences(body, c.title), 1u) << body;
        EXPECT_EQ(occurrences(body, c.heading), 1u) << body;
    }
}

}  // namespace

// Small pages written in the shape of real ones (tests/fixtures/short-pages), where the scorer
// once traded a short article for the box beside it, and the nearest pages where it rightly
// keeps choosing the article.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/extract_input.h"
#include "extract/text/text_utils.h"
#include "support/body_checks.h"
#include "support/temp_dir.h"

namespace {

struct ShortPage {
    const char* file;
    std::vector<std::string> kept;  // texts the book holds
    std::vector<std::string> gone;  // texts the book leaves out
};

const std::string kBio = "Ana Lima has written about the coast";

const ShortPage kPages[] = {
    // Paragraphs written as text and <br><br> in one div, beside an author's box of one <p>.
    {"br-article-beside-author-box.html",
     {"Line 0 of the report", "Line 1 of the report", "Line 2 of the report", "Line 3 of the report",
      "Line 4 of the report tells what the council decided about the new harbour wall."},
     {kBio, "Headline number"}},
    // Not a fault: the same article in <p> elements.
    {"p-article-beside-author-box.html",
     {"Paragraph 0 of the report", "Paragraph 7 goes on with what the builders said"},
     {kBio, "Headline number"}},
};

qb::Article extractFixture(const std::string& file) {
    qb::RawInput input;
    input.kind = qb::InputKind::url;
    input.content = qbtest::readAll(std::filesystem::path(QB_SOURCE_DIR) / "tests/fixtures/short-pages" / file);
    input.sourceUrl = "https://news.example/2019/06/the-wall.html";
    return qb::extract::extractInput(input, qb::ExtractOptions{});
}

TEST(ShortPages, KeepTheArticleNotTheBoxBesideIt) {
    for (const ShortPage& page : kPages) {
        SCOPED_TRACE(page.file);
        const qb::Article a = extractFixture(page.file);
        EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "");
        const std::string body = qb::extract::detail::collapseWhitespace(a.bodyHtml);
        for (const std::string& text : page.kept) EXPECT_NE(body.find(text), std::string::npos) << text;
        for (const std::string& text : page.gone) EXPECT_EQ(body.find(text), std::string::npos) << text;
        // "Written by <a>Ana Lima</a> in <a>Harbour</a> on 1 June 2019.": the section is no name.
        EXPECT_EQ(a.author, "Ana Lima");
    }
}

}  // namespace

// Every format of every saved real page, read back by independent parsers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "core/output_text.h"
#include "output/body_render.h"
#include "output/html_output.h"
#include "output/markdown_render.h"
#include "output/render_checks.h"
#include "output/text_files.h"
#include "support/web_pages.h"

using namespace qb;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool isValidUtf8(const std::string& text) { return utf32ToUtf8(utf8ToUtf32(text)) == text; }

// The page's expected readable HTML stands in for a stored body: real markup, not sanitised.
Article pageArticle(const std::string& name) {
    const auto dir = qbtest::webPagesDir() / name;
    Article a;
    a.bodyHtml = readFile(dir / "expected.html");
    const auto meta = nlohmann::json::parse(readFile(dir / "expected-metadata.json"), nullptr, false);
    if (meta.is_object()) {
        a.title = meta.value("title", std::string());
        if (meta.contains("byline") && meta["byline"].is_string()) a.author = meta["byline"].get<std::string>();
        if (meta.contains("siteName") && meta["siteName"].is_string()) a.siteName = meta["siteName"].get<std::string>();
    }
    a.sourceUrl = "http://fakehost/" + name;
    a.capturedAt = "2024-01-02T03:04:05Z";
    return a;
}

class FixtureFormats : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(FixtureFormats, EveryFormatReadsBack) {
    const Article article = pageArticle(GetParam());
    for (const int preset : {0, 1}) {
        BuildOptions options;
        options.style.tableHandling = preset == 0 ? TableHandling::linearize : TableHandling::keep;
        options.style.keepLinks = preset == 1;

        // Single-file HTML: libxml2's HTML parser finds the same body text in main.
        const OutputFile html = output::buildHtml(article, options);
        ASSERT_TRUE(isValidUtf8(html.data));
        const auto page = test::readHtml(html.data);
        ASSERT_TRUE(page);
        const auto mains = output::detail::findAll(xmlDocGetRootElement(page.get()),
                                                   [](xmlNode* n) { return output::detail::tagName(n) == "main"; });
        ASSERT_EQ(mains.size(), 1u);
        output::detail::BodyDocument body = output::detail::renderBodyDocument(article, options);
        EXPECT_EQ(test::squeezeSpace(output::detail::textContent(mains[0])),
                  test::squeezeSpace(output::detail::textContent(body.root)));

        // Markdown: md4c reads back the text that the plain-text renderer writes.
        const std::string markdown = output::detail::renderMarkdown(body.root);
        EXPECT_EQ(test::markdownAsText(markdown), test::bodyAsComparableText(body.root)) << markdown;

        const OutputFile txt = output::buildTxt(article, options);
        const OutputFile md = output::buildMarkdown(article, options);
        for (const OutputFile* file : {&txt, &md}) {
            EXPECT_TRUE(isValidUtf8(file->data));
            EXPECT_EQ(file->data.find('\r'), std::string::npos);
            ASSERT_GE(file->data.size(), 2u);
            EXPECT_EQ(file->data.back(), '\n');
            EXPECT_NE(file->data[file->data.size() - 2], '\n');
            EXPECT_GE(file->pages, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SavedPages, FixtureFormats, ::testing::ValuesIn(qbtest::webPageNames()), qbtest::webPageTestName);

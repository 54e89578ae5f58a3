// Every format of every saved real page, read back by independent parsers. Extraction runs on
// the saved bytes only; images are never fetched.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/output_text.h"
#include "extract/article/extract_input.h"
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

// The article that extraction makes of the saved page.
Article extractedArticle(const std::string& name) {
    RawInput input;
    input.kind = InputKind::html;
    input.content = readFile(qbtest::webPagesDir() / name / "source.html");
    input.sourceUrl = "http://fakehost/test/page.html";
    return extract::extractInput(input, ExtractOptions{});
}

// The page's expected readable HTML as a stored body: real markup that no sanitiser cleaned.
Article rawBodyArticle(const std::string& name) {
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

// Every format of one article under one style, read back.
void checkEveryFormat(const Article& article, const BuildOptions& options) {
    // Single-file HTML: libxml2's HTML parser finds the same body text in main.
    const OutputFile html = output::buildHtml(article, options);
    ASSERT_TRUE(isValidUtf8(html.data));
    const auto page = test::readHtml(html.data);
    ASSERT_TRUE(page);
    const auto mains = output::detail::findAll(xmlDocGetRootElement(page.get()),
                                               [](xmlNode* n) { return output::detail::tagName(n) == "main"; });
    ASSERT_EQ(mains.size(), 1u);
    // Every in-page link finds its target.
    std::set<std::string> ids;
    for (xmlNode* n : output::detail::findAll(mains[0], [](xmlNode* x) { return output::detail::hasAttr(x, "id"); }))
        ids.insert(output::detail::attr(n, "id"));
    for (xmlNode* a : output::detail::findAll(mains[0], [](xmlNode* x) { return output::detail::tagName(x) == "a"; })) {
        const std::string href = output::detail::attr(a, "href");
        if (!href.empty() && href[0] == '#') {
            EXPECT_EQ(ids.count(href.substr(1)), 1u) << href;
        }
    }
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

class FixtureFormats : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(FixtureFormats, EveryFormatReadsBack) {
    for (const Article& article : {extractedArticle(GetParam()), rawBodyArticle(GetParam())}) {
        for (const bool plain : {true, false}) {
            SCOPED_TRACE(article.title + (plain ? " (linear tables, no links)" : " (tables and links kept)"));
            BuildOptions options;
            options.style.tableHandling = plain ? TableHandling::linearize : TableHandling::keep;
            options.style.keepLinks = !plain;
            checkEveryFormat(article, options);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SavedPages, FixtureFormats, ::testing::ValuesIn(qbtest::webPageNames()), qbtest::webPageTestName);

/*
 * Renders in-memory articles to five output formats and checks the format, MIME type and data that
 * come back. It then runs extraction and rendering under a cancel test that answers yes or no. A
 * yes must surface as a WorkCancelled exception, and a no must leave the results intact.
 */
#include "app/core/article/render_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/core/article/source_fetch.h"
#include "core/work_cancel.h"

namespace {

using namespace qb;

TEST(RenderOutput, EachFormatHasItsBuilderAndUnknownOnesGiveEpub) {
    Article article;
    article.id = "7f8e2c1a-4b5d-4e6f-8a9b-0c1d2e3f4a5b";
    article.title = "Small Boats";
    article.bodyHtml = "<p>Small boats keep to the shore.</p>";
    article.capturedAt = "2024-05-01T10:00:00Z";
    article.wordCount = 6;
    Settings settings;
    settings.includeCover = false;
    settings.style.fontSizePercent = 130;
    const BuildOptions options = app::buildOptionsFor(settings);
    EXPECT_FALSE(options.includeCover);
    EXPECT_EQ(options.style.fontSizePercent, 130);

    // 7 is none of the five listed values, so the file must report epub, not the number passed in.
    const std::vector<std::pair<int, OutputFormat>> cases = {
        {0, OutputFormat::epub}, {1, OutputFormat::html}, {2, OutputFormat::txt},
        {3, OutputFormat::md},   {4, OutputFormat::zip},  {7, OutputFormat::epub},
    };
    for (const auto& [value, format] : cases) {
        const OutputFile file = app::renderOutput(article, static_cast<OutputFormat>(value), options, {});
        EXPECT_EQ(file.format, format) << value;
        // Searching back from position 0 can only match at the start, so this is a prefix test:
        // the file's type may carry more after the format's own.
        EXPECT_EQ(file.mimeType.rfind(mimeTypeFor(format), 0), 0u) << value;
        EXPECT_FALSE(file.data.empty()) << value;
    }
}

}  // namespace

namespace {

TEST(WorkCancel, ExtractionAndEveryFormatStopAtTheirChecksOnceCancelledAndRunWithoutIt) {
    const std::string words = "The harbour wakes before the town does, and the boats leave one by one. ";
    std::string paragraphs;
    // Twenty copies of a 14-word sentence make 280 words a paragraph.
    for (int i = 0; i < 20; ++i) paragraphs += words;
    const std::vector<RawInput> inputs = {
        {InputKind::html, "<html><head><title>Harbour</title></head><body><article><h1>Harbour</h1><p>" + paragraphs +
                              "</p><p>" + paragraphs + "</p></article></body></html>", {}, {}},
        {InputKind::markdown, "# Harbour\n\n" + paragraphs + "\n\n*" + paragraphs + "*\n", {}, {}},
        {InputKind::text, "Harbour\n\n" + paragraphs + "\n\n" + paragraphs + "\n", {}, {}},
    };
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        const std::function<bool()> test = [cancelled] { return cancelled; };
        for (const RawInput& raw : inputs) {
            SCOPED_TRACE(inputKindName(raw.kind));
            // The scope ends with each pass, so the next one installs its own.
            const WorkCancelScope scope(test);
            if (cancelled) {
                EXPECT_THROW(app::extractArticle(raw, ExtractOptions{}, nullptr), WorkCancelled);
            } else {
                // Each input names the title its own way: HTML in its title and h1, Markdown in
                // its heading, text in its first line.
                EXPECT_EQ(app::extractArticle(raw, ExtractOptions{}, nullptr).title, "Harbour");
            }
        }
        // Runs outside both loops' scopes: even in the cancelled round this extraction must
        // finish, as rendering needs its article.
        const Article article = app::extractArticle(inputs[0], ExtractOptions{}, nullptr);
        for (const OutputFormat format :
             {OutputFormat::epub, OutputFormat::html, OutputFormat::txt, OutputFormat::md, OutputFormat::zip}) {
            SCOPED_TRACE(outputFormatName(format));
            const WorkCancelScope scope(test);
            if (cancelled) {
                EXPECT_THROW(app::renderOutput(article, format, BuildOptions{}, {}), WorkCancelled);
            } else {
                EXPECT_FALSE(app::renderOutput(article, format, BuildOptions{}, {}).data.empty());
            }
        }
    }
}

}  // namespace

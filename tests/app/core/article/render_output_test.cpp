#include "app/core/article/render_output.h"

#include <gtest/gtest.h>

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

    const std::vector<std::pair<int, OutputFormat>> cases = {
        {0, OutputFormat::epub}, {1, OutputFormat::html}, {2, OutputFormat::txt},
        {3, OutputFormat::md},   {4, OutputFormat::zip},  {7, OutputFormat::epub},
    };
    for (const auto& [value, format] : cases) {
        const OutputFile file = app::renderOutput(article, static_cast<OutputFormat>(value), options, {});
        EXPECT_EQ(file.format, format) << value;
        EXPECT_EQ(file.mimeType.rfind(mimeTypeFor(format), 0), 0u) << value;
        EXPECT_FALSE(file.data.empty()) << value;
    }
}

}  // namespace

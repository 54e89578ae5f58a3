// The preview's layout rules: when blocks are measured again, which blocks a frame draws, the
// reading column, the device frame and the statistics line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/app.h"
#include "app/core/article/preview_layout.h"
#include "store/data_dir_fixture.h"

namespace {

using qb::app::PreviewBlock;
using qb::app::PreviewLayoutCache;

TEST(PreviewByline, JoinsWhatThereIs) {
    struct Case {
        std::string author, site, date, byline;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"Ada", "", "", "Ada"},
        {"", "Harbour News", "", "Harbour News"},
        {"", "", "2024-05-06T07:08:09Z", "2024-05-06"},
        {"", "", "2024", "2024"},
        {"Ada", "Harbour News", "2024-05-06T07:08", "Ada - Harbour News - 2024-05-06"},
        {"Ada", "", "2024-05-06", "Ada - 2024-05-06"},
        // A date in words keeps its first ten characters whole.
        {"", "", "6 мая 2024 года", "6 мая 2024"},
        {"", "", "2024年5月16日 07:08", "2024年5月16日"},
    };
    for (const Case& c : cases) {
        qb::Article a;
        a.author = c.author;
        a.siteName = c.site;
        a.publishedAt = c.date;
        EXPECT_EQ(qb::app::previewByline(a), c.byline);
    }
}

TEST(LayoutPreview, MeasuresAgainOnlyWhenAKeyChanges) {
    qb::Article article;
    article.author = "Ada";
    std::vector<PreviewBlock> blocks = {{"Head", 1}, {"", 0}, {"Text", 0}, {"Small", 5}};
    std::vector<std::pair<std::string, float>> measured;
    const qb::app::MeasureText measure = [&measured](const std::string& text, float size, float) {
        measured.emplace_back(text, size);
        return size * 2.0f;
    };
    PreviewLayoutCache cache;
    EXPECT_TRUE(qb::app::layoutPreview(cache, article, blocks, 1, 500.0f, 10.0f, 14.0f, measure));
    EXPECT_THAT(measured, ::testing::ElementsAre(std::pair<std::string, float>{"Head", 16.0f},
                                                 std::pair<std::string, float>{"Text", 10.0f},
                                                 std::pair<std::string, float>{"Small", 10.8f}));
    EXPECT_THAT(cache.heights, ::testing::ElementsAre(32.0f, 7.0f, 20.0f, 21.6f));
    EXPECT_EQ(cache.byline, "Ada");

    measured.clear();
    EXPECT_FALSE(qb::app::layoutPreview(cache, article, blocks, 1, 500.0f, 10.0f, 14.0f, measure));
    EXPECT_TRUE(measured.empty());

    struct Case {
        std::int32_t revision;
        float width, fontSize;
        std::size_t blockCount;
    };
    for (const Case& c : {Case{2, 500.0f, 10.0f, 4}, Case{1, 500.5f, 10.0f, 4}, Case{1, 500.0f, 10.01f, 4},
                          Case{1, 500.0f, 10.0f, 3}}) {
        PreviewLayoutCache fresh;
        qb::app::layoutPreview(fresh, article, blocks, 1, 500.0f, 10.0f, 14.0f, measure);
        std::vector<PreviewBlock> b(blocks.begin(), blocks.begin() + static_cast<long>(c.blockCount));
        EXPECT_TRUE(qb::app::layoutPreview(fresh, article, b, c.revision, c.width, c.fontSize, 14.0f, measure));
        EXPECT_EQ(fresh.heights.size(), c.blockCount);
    }
}

// What one frame draws of blocks 10 high with spacing 2 in a window from 100 to 130.
TEST(WalkVisibleBlocks, DrawsWhatMeetsTheWindowAndOneGapPerRunOfTheRest) {
    const std::vector<PreviewBlock> blocks = {{"a", 0}, {"b", 0}, {"", 0}, {"c", 0}, {"d", 0}, {"e", 0},
                                              {"f", 0}, {"g", 0}, {"h", 0}, {"i", 0}, {"j", 0}, {"k", 0}};
    const std::vector<float> heights(blocks.size(), 10.0f);
    struct Case {
        float start;
        std::string drawn;  // "g<h>" for a gap of height h, a letter for a drawn block
    };
    const Case cases[] = {
        // Blocks start at 0, 12, 24, ...: h, i and j meet the window.
        {0.0f, "g94 h i j g10 "},
        // A block whose bottom is exactly the window's top is drawn; one pixel higher it is not.
        {6.0f, "g82 g h i j g10 "},
        {5.0f, "g94 h i j g10 "},
        // A block whose top is exactly the window's bottom is drawn; one pixel lower it is not.
        {10.0f, "g82 g h i j g10 "},
        {11.0f, "g82 g h i g22 "},
        {-44.0f, "g142 "},  // all above
        {200.0f, "g142 "},  // all below
        {130.0f, "a g130 "},
        {100.0f, "a b g118 "},  // the blank block at 124 is never drawn
    };
    for (const Case& c : cases) {
        std::string drawn;
        qb::app::walkVisibleBlocks(
            blocks, heights, c.start, 100.0f, 130.0f, 2.0f,
            [&drawn](float h) { drawn += "g" + std::to_string(static_cast<int>(h)) + " "; },
            [&drawn, &blocks](std::size_t i, float) { drawn += blocks[i].text + " "; });
        EXPECT_EQ(drawn, c.drawn) << c.start;
    }
}

TEST(ReadingColumn, CentresTheColumnOnlyWhenThereIsRoom) {
    EXPECT_EQ(qb::app::readingColumn(1000.0f, 800.0f).indent, 100.0f);
    EXPECT_EQ(qb::app::readingColumn(1000.0f, 800.0f).width, 800.0f);
    EXPECT_EQ(qb::app::readingColumn(800.0f, 800.0f).indent, 0.0f);
    EXPECT_EQ(qb::app::readingColumn(800.0f, 800.0f).width, 800.0f);
    EXPECT_EQ(qb::app::readingColumn(500.0f, 800.0f).width, 500.0f);
}

TEST(DeviceFrame, FitsThePanelOrSitsAtItsCornerAtFullSize) {
    struct Case {
        float w, h;
        bool fit;
        float scale, bezelX, bezelY;
    };
    const Case cases[] = {
        {508.0f, 828.0f, true, 1.0f, 0.0f, 0.0f},
        {1016.0f, 828.0f, true, 1.0f, 254.0f, 0.0f},
        {268.0f, 1000.0f, true, 0.5f, 0.0f, 286.0f},
        {50.0f, 50.0f, true, 0.2f, 0.0f, 0.0f},  // never below 0.2
        {508.0f, 828.0f, false, 1.0f, 0.0f, 0.0f},
        {507.0f, 827.0f, false, 1.0f, 0.0f, 0.0f},  // too small: at the corner, scrolled
        {608.0f, 1028.0f, false, 1.0f, 50.0f, 100.0f},
    };
    for (const Case& c : cases) {
        const qb::app::DeviceFrame f = qb::app::deviceFrame(c.w, c.h, c.fit);
        EXPECT_FLOAT_EQ(f.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(f.pageW, 480.0f * c.scale);
        EXPECT_FLOAT_EQ(f.bezelH, 800.0f * c.scale + 28.0f);
        EXPECT_FLOAT_EQ(f.bezelX, c.bezelX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(f.bezelY, c.bezelY) << c.w << "x" << c.h;
    }
    // The page text keeps its size whatever the interface scale is.
    EXPECT_FLOAT_EQ(qb::app::devicePageFontSize(100, 1.0f, 1.0f) * 1.0f, 20.0f);
    EXPECT_FLOAT_EQ(qb::app::devicePageFontSize(120, 0.5f, 2.0f) * 2.0f, 12.0f);
    EXPECT_FLOAT_EQ(qb::app::devicePageFontSize(100, 1.0f, 0.0f), 200.0f);
}

TEST(PreviewStats, TellsTheImageState) {
    qb::Article a;
    a.wordCount = 460;
    a.toc = {{"", 2, "x"}, {"", 2, "y"}};
    a.images = {{"1", ""}, {"2", ""}, {"3", ""}};
    const qb::StyleSettings style;
    EXPECT_EQ(qb::app::previewStatsLine(a, style, 2, true, false), "2 min read - ~3 pages - 460 words - 3 img (2 loaded) - 2 headings");
    EXPECT_THAT(qb::app::previewStatsLine(a, style, 0, false, true), ::testing::HasSubstr(" - 3 img (loading) - "));
    EXPECT_THAT(qb::app::previewStatsLine(a, style, 0, false, false), ::testing::HasSubstr(" - 3 img - "));
    a.images.clear();
    EXPECT_THAT(qb::app::previewStatsLine(a, style, 0, true, false), ::testing::HasSubstr(" - 0 img - "));
    // One of each takes the singular.
    a.wordCount = 1;
    a.toc.pop_back();
    EXPECT_EQ(qb::app::previewStatsLine(a, style, 0, true, false), "1 min read - ~1 page - 1 word - 0 img - 1 heading");
}

class PreviewStatsText : public storetest::DataDirTest {};

TEST_F(PreviewStatsText, IsMadeAgainWhenAKeyChanges) {
    qb::app::App app;
    app.settings.includeImages = false;
    qb::Article a;
    a.wordCount = 230;
    a.images = {{"data:image/gif;base64,R0lGOD", ""}};
    app.setArticle(std::move(a), {});
    EXPECT_THAT(qb::app::previewStatsText(app), ::testing::HasSubstr("230 words - 1 img - "));
    app.article->wordCount = 690;
    EXPECT_THAT(qb::app::previewStatsText(app), ::testing::HasSubstr("230 words"));  // no key changed
    app.imageTally = qb::app::ImageTally{1, 1, {}};  // what the images job counted in the book
    EXPECT_THAT(qb::app::previewStatsText(app), ::testing::HasSubstr("690 words - 1 img (1 loaded) - "));
    app.article->wordCount = 920;
    ++app.articleRevision;
    EXPECT_THAT(qb::app::previewStatsText(app), ::testing::HasSubstr("920 words"));
    app.settings.style.fontSizePercent = 200;
    app.markSettingsDirty(false);
    EXPECT_THAT(qb::app::previewStatsText(app), ::testing::StartsWith("4 min read - ~"));
}

}  // namespace

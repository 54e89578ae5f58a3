// The preview column drawn frame by frame without a window: what a frame measures, and that
// each view keeps its own layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "../ui/headless_imgui.h"
#include "app/article/details_panel.h"
#include "app/article/preview_column.h"
#include "app/article/source_column.h"
#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/article/preview_blocks.h"
#include "app/ui/drawn_glyphs.h"
#include "app/ui/fonts.h"
#include "app/ui/style.h"
#include "store/data_dir_fixture.h"

namespace {

using qb::app::App;

class PreviewColumnTest : public storetest::DataDirTest {
protected:
    void SetUp() override {
        qb::app::applyThemeToStyle(qb::app::themeMarloDark(), 1.0f);
        app.settings.includeImages = false;
        qb::Article a;
        a.id = "a1";
        a.title = "Harbour";
        a.author = "Ada";
        for (int i = 0; i < 400; ++i) {
            a.bodyHtml += "<h2>Part " + std::to_string(i) + "</h2><p>The harbour wall holds back the sea, and the boats"
                          " rest behind it through the long winter nights.</p>";
            a.toc.push_back({"", 2, "Part " + std::to_string(i)});
        }
        auto blocks = qb::app::previewBlocks(a);
        app.setArticle(std::move(a), std::move(blocks));
    }
    void frame() { imgui.frame([this] { qb::app::drawPreview(app); }); }

    // A Chinese article, 折叠屏 and a line of 浏览器编辑 forty times, current; its text.
    std::string showChineseArticle() {
        qb::Article a;
        a.id = "zh";
        a.title = "\xE6\x8A\x98\xE5\x8F\xA0\xE5\xB1\x8F";  // 折叠屏
        std::string line;
        for (int i = 0; i < 40; ++i) line += "\xE6\xB5\x8F\xE8\xA7\x88\xE5\x99\xA8\xE7\xBC\x96\xE8\xBE\x91";  // 浏览器编辑
        a.bodyHtml = "<p>" + line + "</p>";
        const std::string text = a.title + line;
        auto blocks = qb::app::previewBlocks(a);
        app.setArticle(std::move(a), std::move(blocks));
        return text;
    }

    // The text view measured again after the atlas changed: other heights than before, the
    // same as measured afresh.
    void expectMeasuredAgain(const std::vector<float>& before) {
        auto& text = qb::app::textViewCache();
        frame();
        const std::vector<float> again = text.heights;
        EXPECT_NE(again, before);
        text.revision = -1;
        frame();
        EXPECT_EQ(text.heights, again);
    }

    // The window whose name holds the label (a child's name holds its parent's), else null.
    static ImGuiWindow* windowNamed(std::string_view label) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find(label) != std::string_view::npos) return w;
        return nullptr;
    }

    // The wheel turned down over the window, a frame at a time. The pointer comes from a corner,
    // as ImGui keeps turns of the wheel for the window it last scrolled until the pointer moves.
    void scrollDown(ImGuiWindow& w) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(1, 1);
        frame();
        io.MousePos = ImVec2(w.Pos.x + w.Size.x / 2, w.Pos.y + w.Size.y / 2);
        for (int i = 0; i < 4; ++i) {
            io.MouseWheel = -10;
            frame();
        }
        io.MouseWheel = 0;
        frame();
    }

    qbtest::HeadlessImGui imgui;
    App app;
};

TEST_F(PreviewColumnTest, EachViewMeasuresOncePerRevision) {
    auto& text = qb::app::textViewCache();
    auto& device = qb::app::devicePageCache();
    frame();
    frame();
    EXPECT_EQ(text.revision, app.articleRevision);
    EXPECT_EQ(text.heights.size(), app.previewBlocks.size());
    EXPECT_EQ(text.byline, "Ada");
    const float width = text.width;

    app.devicePreview = true;
    frame();
    frame();
    EXPECT_EQ(device.revision, app.articleRevision);
    EXPECT_LT(device.width, width);  // the page is narrower than the reading column

    // A keystroke in a metadata box: the shown view measures again, the other when shown.
    app.article->author = "Ada Quay";
    qb::app::applyMetadataEdits(app, false, true);
    frame();
    EXPECT_EQ(device.revision, app.articleRevision);
    EXPECT_EQ(device.byline, "Ada Quay");
    EXPECT_NE(text.revision, app.articleRevision);
    app.devicePreview = false;
    frame();
    EXPECT_EQ(text.revision, app.articleRevision);
    EXPECT_EQ(text.byline, "Ada Quay");
}

// Scrolled down an article, either view stays there while the article is edited, and shows
// the next article from its start.
TEST_F(PreviewColumnTest, ANewArticleOpensAtItsStartInEitherView) {
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "device view" : "text view");
        app.devicePreview = device;
        const char* view = device ? "##device" : "##text";
        frame();
        frame();
        ImGuiWindow* w = windowNamed(view);
        ASSERT_NE(w, nullptr);
        scrollDown(*w);
        const float down = w->Scroll.y;
        EXPECT_GT(down, 0.0f);
        app.article->title = "Harbour Lights";
        qb::app::applyMetadataEdits(app, false, true);
        frame();
        frame();
        EXPECT_EQ(w->Scroll.y, down);

        qb::Article next = *app.article;
        next.id = device ? "next on the page" : "next in the text";
        auto blocks = qb::app::previewBlocks(next);
        app.setArticle(std::move(next), std::move(blocks));
        frame();
        frame();
        EXPECT_EQ(w->Scroll.y, 0.0f);
    }
}

TEST_F(PreviewColumnTest, TheAtlasGrownSinceMeasuresAgain) {
    const qb::app::FontSources fonts = qb::app::debianFontSources();
    if (!std::filesystem::exists(fonts.cjkFont)) GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    const std::string article = showChineseArticle();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    qb::app::buildFontAtlas(atlas, {"", true, 16, {}}, fonts);
    auto& text = qb::app::textViewCache();
    frame();
    frame();
    const std::vector<float> boxes = text.heights;
    // The characters drawn as boxes come into the atlas between frames.
    qb::app::GlyphDemand demand;
    demand.setCovered(qb::app::buildFontAtlas(atlas, {"", true, 16, {}}, fonts).covered);
    qb::app::noteDrawnGlyphs(demand, *atlas.Fonts[0], article);
    demand.endFrame();
    ASSERT_TRUE(demand.take());
    qb::app::buildFontAtlas(atlas, {"", true, 16, demand.inUse()}, fonts);
    expectMeasuredAgain(boxes);
}

TEST_F(PreviewColumnTest, TheAtlasBakedAgainWithAsManyGlyphsMeasuresAgain) {
    const qb::app::FontSources fonts = qb::app::debianFontSources();
    if (!std::filesystem::exists(fonts.cjkFont)) GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    showChineseArticle();
    // A full atlas baked again holds other characters, as many as before: 天地人和山水火木, then
    // the article's 折叠屏浏览器编辑.
    const std::vector<char16_t> others = {0x5929, 0x5730, 0x4EBA, 0x548C, 0x5C71, 0x6C34, 0x706B, 0x6728};
    const std::vector<char16_t> shown = {0x6298, 0x53E0, 0x5C4F, 0x6D4F, 0x89C8, 0x5668, 0x7F16, 0x8F91};
    qb::app::GlyphDemand demand;
    qb::app::setGlyphDemand(&demand);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    demand.setCovered(qb::app::buildFontAtlas(atlas, {"", true, 16, others}, fonts).covered);
    auto& text = qb::app::textViewCache();
    frame();
    frame();
    const std::vector<float> boxes = text.heights;
    const int glyphs = atlas.Fonts[0]->Glyphs.Size;
    demand.setCovered(qb::app::buildFontAtlas(atlas, {"", true, 16, shown}, fonts).covered);
    EXPECT_EQ(atlas.Fonts[0]->Glyphs.Size, glyphs);
    expectMeasuredAgain(boxes);
    qb::app::setGlyphDemand(nullptr);
}

TEST_F(PreviewColumnTest, EveryStateDraws) {
    for (const bool fit : {true, false}) {
        app.uiPrefs.device_fit = fit;
        for (const bool device : {false, true}) {
            app.devicePreview = device;
            frame();
        }
    }
    App empty;
    imgui.frame([&] { qb::app::drawPreview(empty); });
    imgui.frame([&] {
        qb::app::drawSourceColumn(empty);
        qb::app::drawDetailsPanel(empty);
    });
    for (std::int32_t mode = 0; mode < 7; ++mode) {
        app.sourceMode = mode;
        app.sourceError = "Fetch failed: x";
        app.sourceHints = {"one", "two"};
        imgui.frame([this] {
            qb::app::drawSourceColumn(app);
            qb::app::drawDetailsPanel(app);
        });
    }
}

}  // namespace

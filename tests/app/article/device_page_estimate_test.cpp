// The page estimate of text written without spaces against the device preview: the window's
// own 480x800 page, laid out with the fonts it draws, at each preset. Prints what the page
// holds, the figures the estimate is built on.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../ui/headless_imgui.h"
#include "app/article/preview_column.h"
#include "app/core/app.h"
#include "app/core/article/preview_blocks.h"
#include "app/ui/fonts.h"
#include "app/ui/style.h"
#include "core/output_text.h"
#include "extract/article/extract_input.h"
#include "output/reading_estimate.h"
#include "output/stylesheet.h"
#include "store/data_dir_fixture.h"
#include "support/temp_dir.h"
#include "support/web_pages.h"

namespace {

using qb::app::App;

qb::Article extracted(const std::string& page) {
    qb::RawInput input;
    input.kind = qb::InputKind::html;
    input.content = page;
    input.sourceUrl = "https://news.test/story";
    return qb::extract::extractInput(input, qb::ExtractOptions{});
}

// The Japanese page three times over: a long article of the same text.
std::string longer(const std::string& page) {
    const std::size_t open = page.find("<article>") + 9;
    const std::size_t close = page.find("</article>");
    const std::string body = page.substr(open, close - open);
    return page.substr(0, open) + body + body + body + page.substr(close);
}

// What one article fills on the device page.
struct DeviceFill {
    std::int64_t characters = 0;  // Han, kana and East Asian punctuation of the body
    std::int64_t words = 0;       // words of spaced scripts beside them
    double screens = 0;           // the page's content height over the height a screen shows
};

class DevicePageEstimate : public storetest::DataDirTest {
protected:
    void SetUp() override {
        bake();
        qb::app::applyThemeToStyle(qb::app::themeMarloDark(), 1.0f);
        app.settings.includeImages = false;
        app.devicePreview = true;
        app.uiPrefs.device_fit = false;  // the page at 100 %: 480x800
    }

    DeviceFill fill(const qb::Article& article, const qb::StyleSettings& style) {
        app.settings.style = style;
        ++app.settingsRevision;
        qb::Article copy = article;
        auto blocks = qb::app::previewBlocks(copy);
        app.setArticle(std::move(copy), std::move(blocks));
        // The window's atlas holds the characters it draws; so does this one.
        std::string shown = app.article ? app.article->title : std::string();
        for (const qb::app::PreviewBlock& block : app.previewBlocks) shown += block.text;
        for (const char32_t c : qb::utf8ToUtf32(shown))
            if (c >= 0x80 && c < 0x10000) inUse.push_back(static_cast<char16_t>(c));
        std::sort(inUse.begin(), inUse.end());
        inUse.erase(std::unique(inUse.begin(), inUse.end()), inUse.end());
        bake();
        // The scrollbar takes its room from the second frame on.
        for (int i = 0; i < 3; ++i) imgui.frame([this] { qb::app::drawPreview(app); });
        const ImGuiWindow* page = nullptr;
        for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (std::string(window->Name).find("##device") != std::string::npos) page = window;
        DeviceFill result;
        if (page == nullptr) return result;
        const float content = page->DC.CursorMaxPos.y - page->DC.CursorStartPos.y;
        const float screen = page->Size.y - 2 * page->WindowPadding.y;
        std::string text;
        for (const qb::app::PreviewBlock& block : app.previewBlocks) text += block.text + "\n";
        const qb::TextAmount amount = qb::measureText(text);
        result.characters = amount.hanAndKana + amount.eastAsianMarks;
        result.words = amount.words;
        result.screens = static_cast<double>(content) / static_cast<double>(screen);
        return result;
    }

    void bake() {
        ImGuiIO& io = ImGui::GetIO();
        io.Fonts->Clear();
        const qb::app::FontResult fonts =
            qb::app::buildFontAtlas(*io.Fonts, qb::app::FontRequest{"", true, 20, inUse}, qb::app::debianFontSources());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        cjk = fonts.cjk;
    }

    qbtest::HeadlessImGui imgui;
    App app;
    std::vector<char16_t> inUse;
    bool cjk = false;
};

TEST_F(DevicePageEstimate, PagesOfJapaneseAndChineseAreWhatTheDevicePreviewHolds) {
    const std::string japanese = qbtest::readAll(std::string(QB_FIXTURES_DIR) + "/scripts/ja-eink-news.html");
    const std::string chinese = qbtest::readAll(qbtest::webPagesDir() / "qq" / "source.html");
    struct Sample {
        const char* label;
        qb::Article article;
    };
    const std::vector<Sample> samples = {
        {"japanese page", extracted(japanese)},
        {"japanese article", extracted(longer(japanese))},
        {"chinese article", extracted(chinese)},
    };
    const char* const presets[] = {"compact", "comfortable", "large", "reference"};
    for (int preset = 0; preset < 4; ++preset) {
        const qb::StyleSettings& style = qb::output::presetStyle(preset);
        for (const Sample& sample : samples) {
            SCOPED_TRACE(std::string(presets[preset]) + ", " + sample.label);
            const DeviceFill device = fill(sample.article, style);
            ASSERT_TRUE(cjk) << "the CJK font (fonts-wqy-microhei) is not installed";
            ASSERT_GT(device.screens, 0.5);
            const double atPreset = static_cast<double>(device.characters) / device.screens;
            const double size = style.fontSizePercent / 100.0;
            const qb::output::ReadingEstimate estimate = qb::output::readingEstimate(sample.article, style);
            std::printf("Device preview, %s, %s: %lld characters and %lld words on %.2f screens, %.0f characters a "
                        "screen (%.0f at 100 %%); estimated %d pages.\n",
                        presets[preset], sample.label, static_cast<long long>(device.characters),
                        static_cast<long long>(device.words), device.screens, atPreset, atPreset * size * size,
                        estimate.pages);
            // Near the screens the text fills: within one page, or a fifth of a long article.
            EXPECT_LE(std::abs(estimate.pages - device.screens), std::max(1.0, 0.2 * device.screens))
                << estimate.pages << " pages estimated";
        }
    }
}

}  // namespace

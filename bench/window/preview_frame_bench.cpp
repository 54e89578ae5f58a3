// The preview column's CPU cost for the longest saved article, in the text view and on the
// device page: one frame as ImGui builds it (no GPU draw), and the frame after a keystroke in a
// metadata box, which measures the blocks again. Targets: a frame under 2 ms, the frame with
// the re-layout under 20 ms. The frame after the column's width changed, which measures every
// block of a made-up article of 100,000 English words or 300,000 Japanese characters, shows
// what breaking lines costs.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/article/preview_column.h"
#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/article/preview_blocks.h"
#include "app/core/article/source_fetch.h"
#include "app/ui/style.h"
#include "core/helpers.h"
#include "core/output_text.h"
// The headless ImGui context of the window tests.
#include "app/ui/headless_imgui.h"

namespace fs = std::filesystem;

namespace {

// The saved page whose article has the most words, made current in an App.
std::unique_ptr<qb::app::App> longestArticleApp() {
    auto app = std::make_unique<qb::app::App>();
    app->settings.includeImages = false;  // nothing is fetched
    qb::Article longest;
    for (const auto& entry : fs::directory_iterator(fs::path(QB_FIXTURES_DIR) / "web-pages")) {
        const fs::path page = entry.path() / "source.html";
        if (!fs::exists(page)) continue;
        qb::RawInput raw{qb::InputKind::html, qb::readFile(page.string()), "https://example.com/page", {}};
        qb::Article article = qb::app::extractArticle(raw, {});
        if (article.wordCount > longest.wordCount) longest = std::move(article);
    }
    std::vector<qb::app::PreviewBlock> blocks = qb::app::previewBlocks(longest);
    app->setArticle(std::move(longest), std::move(blocks));
    return app;
}

// An App whose article is paragraphs of the sentence, of at least so many sentences in all.
std::unique_ptr<qb::app::App> madeUpArticleApp(const std::string& sentence, std::size_t sentencesAParagraph,
                                               std::size_t sentences) {
    auto app = std::make_unique<qb::app::App>();
    app->settings.includeImages = false;
    qb::Article article;
    article.title = "Made up";
    const std::string paragraph = "<p>" + qb::repeatString(sentence, sentencesAParagraph) + "</p>\n";
    const std::size_t paragraphs = (sentences + sentencesAParagraph - 1) / sentencesAParagraph;
    article.bodyHtml = qb::repeatString(paragraph, paragraphs);
    article.wordCount = qb::countWords(qb::repeatString(sentence, sentencesAParagraph * paragraphs));
    std::vector<qb::app::PreviewBlock> blocks = qb::app::previewBlocks(article);
    app->setArticle(std::move(article), std::move(blocks));
    return app;
}

// One frame of the preview column at its default size (730 x 800), or smaller, as ImGui builds it.
void previewFrame(qb::app::App& app, float smaller = 0) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(395, 37));
    ImGui::SetNextWindowSize(ImVec2(730 - smaller, 800 - smaller));
    ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration);
    qb::app::drawPreview(app);
    ImGui::End();
    ImGui::Render();
}

void frame(benchmark::State& state, bool device, bool keystroke) {
    qbtest::HeadlessImGui imgui;
    qb::app::applyThemeToStyle(qb::app::themeMarloDark(), 1.0f);
    auto app = longestArticleApp();
    app->devicePreview = device;
    for (int i = 0; i < 3; ++i) previewFrame(*app);  // windows settle, the layout is made
    for (auto _ : state) {
        if (keystroke) {
            // A letter typed, then taken back, so the title keeps its length.
            std::string& title = app->article->title;
            if (title.ends_with('x')) {
                title.pop_back();
            } else {
                title += 'x';
            }
            qb::app::applyMetadataEdits(*app, false, true);
        }
        previewFrame(*app);
    }
    // What the last frame drew, so that a frame that draws nothing shows.
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
    state.counters["words"] = app->article->wordCount;
    state.counters["blocks"] = static_cast<double>(app->previewBlocks.size());
}

// Frames of the made-up article, the column (narrower than the reading column's 92 "M"s) one
// pixel smaller or larger each way each time: the text column's width and the fitted device
// page's scale change, and every block is measured again.
void resized(benchmark::State& state, std::unique_ptr<qb::app::App> app, bool device) {
    qbtest::HeadlessImGui imgui;
    qb::app::applyThemeToStyle(qb::app::themeMarloDark(), 1.0f);
    app->devicePreview = device;
    app->uiPrefs.device_fit = true;  // the page follows the column's width
    float smaller = 150;
    for (int i = 0; i < 3; ++i) previewFrame(*app, smaller);
    for (auto _ : state) {
        smaller = smaller == 150 ? 151 : 150;
        previewFrame(*app, smaller);
    }
    state.counters["words"] = app->article->wordCount;
    state.counters["blocks"] = static_cast<double>(app->previewBlocks.size());
}

std::unique_ptr<qb::app::App> englishArticle() {
    // 23 words a sentence, 8 sentences a paragraph: 100,000 words.
    return madeUpArticleApp("The harbour wall holds back the sea, and the boats rest behind it through the long "
                            "(cold) winter nights, or so we say. ",
                            8, 100000 / 23);
}

std::unique_ptr<qb::app::App> japaneseArticle() {
    return madeUpArticleApp("スマートフォンの画面を見続ける生活に疲れた若い世代の間で、電子ペーパーを使った読書端末が"
                            "静かな人気を集めている。「電車の中では、つい動画を見てしまう」と話す。",
                            4, 300000 / 79);
}

void BM_PreviewResizeEnglishText(benchmark::State& state) { resized(state, englishArticle(), false); }
void BM_PreviewResizeEnglishDevice(benchmark::State& state) { resized(state, englishArticle(), true); }
void BM_PreviewResizeJapaneseText(benchmark::State& state) { resized(state, japaneseArticle(), false); }
void BM_PreviewResizeJapaneseDevice(benchmark::State& state) { resized(state, japaneseArticle(), true); }

void BM_PreviewFrameText(benchmark::State& state) { frame(state, false, false); }
void BM_PreviewFrameDevice(benchmark::State& state) { frame(state, true, false); }
void BM_PreviewKeystrokeText(benchmark::State& state) { frame(state, false, true); }
void BM_PreviewKeystrokeDevice(benchmark::State& state) { frame(state, true, true); }

}  // namespace

BENCHMARK(BM_PreviewFrameText)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewFrameDevice)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewKeystrokeText)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewKeystrokeDevice)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewResizeEnglishText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewResizeEnglishDevice)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewResizeJapaneseText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewResizeJapaneseDevice)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

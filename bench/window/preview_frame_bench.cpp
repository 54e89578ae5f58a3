// The preview column's CPU cost for the longest saved article, in the text view and on the
// device page: one frame as ImGui builds it (no GPU draw), and the frame after a keystroke in a
// metadata box, which measures the blocks again. Targets: a frame under 2 ms, the frame with
// the re-layout under 20 ms.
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

// One frame of the preview column at its default size (730 x 800), as ImGui builds it.
void previewFrame(qb::app::App& app) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(395, 37));
    ImGui::SetNextWindowSize(ImVec2(730, 800));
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

void BM_PreviewFrameText(benchmark::State& state) { frame(state, false, false); }
void BM_PreviewFrameDevice(benchmark::State& state) { frame(state, true, false); }
void BM_PreviewKeystrokeText(benchmark::State& state) { frame(state, false, true); }
void BM_PreviewKeystrokeDevice(benchmark::State& state) { frame(state, true, true); }

}  // namespace

BENCHMARK(BM_PreviewFrameText)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewFrameDevice)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewKeystrokeText)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PreviewKeystrokeDevice)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

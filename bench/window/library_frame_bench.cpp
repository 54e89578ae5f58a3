// The Library window's CPU cost per frame and the program's resident memory with 5,000 stored
// articles: the entries are written by the store, read by the window's own refresh job and
// drawn as ImGui builds a frame (no GPU draw). Targets: a frame under 5 ms, under 300 MB.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/core/app.h"
#include "app/core/library/library_jobs.h"
#include "app/library/library_window.h"
#include "app/ui/style.h"
#include "core/helpers.h"
#include "store/library_store.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"
// The headless ImGui context of the window tests.
#include "app/ui/headless_imgui.h"

namespace {

constexpr int kEntries = 5000;

// A stored article of about 8 KB of body with two transfer records.
qb::LibraryEntry sampleEntry(int i) {
    qb::LibraryEntry e;
    e.article.id = qb::newUuid();
    e.article.title = "Stored article number " + std::to_string(i) + " about tides, harbours and the sea";
    e.article.siteName = "site" + std::to_string(i % 40) + ".example";
    e.article.sourceUrl = "https://" + e.article.siteName + "/story/" + std::to_string(i);
    e.article.author = "Writer " + std::to_string(i % 90);
    std::string body;
    for (int p = 0; p < 40; ++p)
        body += "<p>Paragraph " + std::to_string(p) + " of the story: the boats come in with the tide and the gulls follow them home.</p>";
    e.article.bodyHtml = body;
    e.article.wordCount = 800;
    e.fileName = e.article.title + ".epub";
    for (int t = 0; t < 2; ++t) {
        qb::TransferRecord r;
        r.id = qb::newUuid();
        r.articleId = e.article.id;
        r.deviceName = t == 0 ? "Local export" : "X4";
        r.fileName = e.fileName;
        r.ok = t == 0 || i % 3 != 0;
        r.at = "2024-05-01T09:30:00Z";
        e.transfers.push_back(r);
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2024-%02d-%02dT%02d:%02d:00Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    e.savedAt = e.updatedAt = stamp;
    return e;
}

struct Library {
    qbtest::TempDir dir;
    qbtest::ScopedEnv env{"QB_DATA_DIR", dir.str()};
    std::unique_ptr<qb::app::App> app;
    long rssKib = -1;

    Library() {
        for (int i = 0; i < kEntries; ++i) qb::store::saveLibraryEntry(sampleEntry(i), nullptr);
        app = std::make_unique<qb::app::App>();
        // Opened and read here once; the frames measured start no refresh of their own.
        app->libraryOpen = true;
        app->libraryWasOpen = true;
        qb::app::jobRefreshLibrary(*app);
        app->libraryLoaded = true;
        while (!app->jobs.empty()) {
            app->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        app->pump();
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void frame(qb::app::App& app) {
    ImGui::NewFrame();
    qb::app::drawLibraryWindow(app);
    ImGui::Render();
}

void run(benchmark::State& state, bool allSelected, bool scrolled) {
    Library& lib = library();
    qb::app::App& app = *lib.app;
    qbtest::HeadlessImGui imgui;
    qb::app::applyThemeToStyle(qb::app::themeMarloDark(), 1.0f);
    app.librarySelection.clear();
    if (allSelected)
        for (const auto& e : app.libraryEntries) app.librarySelection.insert(e.article.id);
    for (int i = 0; i < 3; ++i) frame(app);
    if (scrolled) {
        // Halfway down the table: the mouse wheel over it, for a few frames.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(300, 400);
        for (int i = 0; i < 400; ++i) {
            io.MouseWheel = -50;
            frame(app);
        }
        io.MouseWheel = 0;
    }
    for (auto _ : state) frame(app);
    state.counters["entries"] = static_cast<double>(app.libraryEntries.size());
    state.counters["rss_MB"] = static_cast<double>(qbtest::statusKib("VmRSS")) / 1024.0;
    state.counters["peak_MB"] = static_cast<double>(qbtest::statusKib("VmHWM")) / 1024.0;
}

void BM_LibraryFrame(benchmark::State& state) { run(state, false, false); }
void BM_LibraryFrameAllSelected(benchmark::State& state) { run(state, true, false); }
void BM_LibraryFrameScrolled(benchmark::State& state) { run(state, false, true); }

}  // namespace

BENCHMARK(BM_LibraryFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LibraryFrameAllSelected)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LibraryFrameScrolled)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

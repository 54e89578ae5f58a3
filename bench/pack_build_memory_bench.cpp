// Peak memory of the window's pack build: 100 pages from a scripted wiki on loopback, each with
// two pictures, fetched, built into one book and stored. The counter peakMB is the highest
// resident size of the process during the build; it should stay below 400. The resident size
// once the build has ended, with and without the freed memory handed back, beside it. Packs that
// ask for many pictures, from a picture site on loopback: 60 pages of four 1.3 MB photographs
// (and of 2.7 MB) and 500 pages of five thumbnails, fetched and built as the command line does;
// kept should equal asked, beside peakMB.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app.h"
#include "app/core/pack/pack_build_job.h"
#include "app/core/pack/pack_images.h"
#include "core/freed_memory.h"
#include "extract/wiki/wiki_api.h"
#include "output/pack_epub.h"
#include "spider/pack_fetch.h"
#include "support/fake_wiki_api.h"
#include "support/http_server.h"
#include "support/process_memory.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A grainy JPEG of the size and quality; noise from the seed.
std::string grainyJpeg(int width, int height, int quality, unsigned seed) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>((i / 3 % static_cast<std::size_t>(width)) / 8 % 192 + (random() & 63));
    std::string jpeg;
    stbi_write_jpg_to_func(appendBytes, &jpeg, width, height, 3, rgb.data(), quality);
    return jpeg;
}

// A grainy JPEG of about 40 KB, the size of an encyclopedia thumbnail, as a data address.
std::string pictureUrl(unsigned seed) {
    constexpr int kW = 400;
    constexpr int kH = 300;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kW) * kH * 3);
    std::mt19937 random(seed);
    for (auto& c : rgb) c = static_cast<unsigned char>(random() & 255);
    std::string jpeg;
    stbi_write_jpg_to_func(appendBytes, &jpeg, kW, kH, 3, rgb.data(), 40);
    static const char* const hex = "0123456789ABCDEF";
    std::string url = "data:image/jpeg,";
    for (unsigned char c : jpeg) {
        url += '%';
        url += hex[c >> 4];
        url += hex[c & 15];
    }
    return url;
}

std::string figure(const std::string& src) {
    return "<figure typeof=\"mw:File/Thumb\"><a href=\"/wiki/File:P.jpg\" class=\"mw-file-description\"><img src=\"" +
           src + "\" width=\"400\" height=\"300\" class=\"mw-file-element\"/></a><figcaption>A picture.</figcaption>"
                 "</figure>";
}

// A pack of 100 pages with two pictures each, served by the scripted wiki.
qb::Pack hundredPagePack(qbtest::FakeWikiApi& api) {
    std::string paragraph;
    for (int i = 0; i < 30; ++i) paragraph += "The tide comes in over the flats and the birds rise from the reeds. ";
    qb::Pack pack = qb::spider::newPack(qb::PackKind::wikipedia, "Page 0", "", "Hundred pages", {});
    pack.limits.requestDelayMs = 0;
    pack.limits.maxImagesPerArticle = 2;
    pack.limits.maxTotalEpubSizeMB = 100;
    for (int i = 0; i < 100; ++i) {
        const std::string title = "Page " + std::to_string(i);
        api.addPage("en", title, "<p>" + paragraph + "</p>" + figure(pictureUrl(2 * i + 1)) + "<p>" + paragraph +
                                     "</p>" + figure(pictureUrl(2 * i + 2)));
        qb::PackPage page;
        page.candidate.key = page.candidate.title = title;
        page.candidate.url = "https://en.wikipedia.org/wiki/Page_" + std::to_string(i);
        page.candidate.selected = true;
        pack.pages.push_back(page);
    }
    return pack;
}

// A data folder of its own and the scripted wiki with the pack's pages, for one benchmark.
struct HundredPages {
    qbtest::TempDir data;
    qbtest::ScopedEnv dataEnv{"QB_DATA_DIR", data.str()};
    qbtest::FakeWikiApi api;
    qbtest::ScopedEnv apiEnv{qb::extract::kWikiApiBaseEnv, api.apiBase()};
    const qb::Pack pack = hundredPagePack(api);
};

// Runs the window's pack build until its job has ended; the book's size, 0 when none was built.
std::size_t buildPack(qb::app::App& app, const qb::Pack& pack, benchmark::State& state) {
    app.settings.includeImages = true;
    app.packWizard.pack = pack;
    qb::app::jobPackBuild(app);
    while (!app.jobs.empty()) {
        app.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    app.pump();
    if (!app.packWizard.file) state.SkipWithError(app.packWizard.buildStatus.c_str());
    return app.packWizard.file ? app.packWizard.file->data.size() : 0;
}

void BM_PackBuildHundredPagesWithPictures(benchmark::State& state) {
    qbtest::startWorkersFromTheBuiltProgram();
    const HundredPages pages;
    qbtest::resetPeak();
    const double startMB = static_cast<double>(qbtest::statusKib("VmHWM")) / 1024.0;
    std::size_t bookBytes = 0;
    for (auto _ : state) {
        qb::app::App app;
        bookBytes = buildPack(app, pages.pack, state);
    }
    state.counters["peakMB"] = static_cast<double>(qbtest::statusKib("VmHWM")) / 1024.0;
    state.counters["startMB"] = startMB;
    state.counters["bookMB"] = static_cast<double>(bookBytes) / 1048576.0;
}
BENCHMARK(BM_PackBuildHundredPagesWithPictures)->Unit(benchmark::kMillisecond)->Iterations(1);

// The resident size once the build's job has ended and the window idles with the book, with the
// freed memory handed back (argument 1) and kept by the heap (0): idleMB beside peakMB.
void BM_PackBuildThenIdle(benchmark::State& state) {
    qbtest::startWorkersFromTheBuiltProgram();
    const HundredPages pages;
    const bool handBack = state.range(0) != 0;
    qbtest::resetPeak();
    for (auto _ : state) {
        qb::app::App app;
        std::atomic<bool> handedBack{false};
        app.afterJobDone = [handBack, &handedBack] {
            if (handBack) qb::returnFreedMemory();
            handedBack = true;
        };
        buildPack(app, pages.pack, state);
        while (!handedBack) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.counters["idleMB"] = static_cast<double>(qbtest::statusKib("VmRSS")) / 1024.0;
    }
    state.counters["peakMB"] = static_cast<double>(qbtest::statusKib("VmHWM")) / 1024.0;
}
BENCHMARK(BM_PackBuildThenIdle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A pack of done pages, each showing its pictures from the site, each picture a source of its own.
qb::Pack picturePack(const qbtest::LoopbackHttpServer& site, int pages, int perPage) {
    qb::Pack pack = qb::spider::newPack(qb::PackKind::web, "page-0", "", "Pictures", {});
    pack.limits.maxImagesPerArticle = perPage;
    pack.limits.maxTotalEpubSizeMB = 500;
    for (int p = 0; p < pages; ++p) {
        qb::PackPage page;
        page.candidate.key = page.candidate.title = "page-" + std::to_string(p);
        page.candidate.url = site.url("/page/" + std::to_string(p));
        page.candidate.selected = true;
        page.state = qb::PackPageState::done;
        qb::Article& article = page.article.emplace();
        article.title = page.candidate.title;
        article.sourceUrl = page.candidate.url;
        for (int i = 0; i < perPage; ++i) {
            const std::string src = site.url("/picture/" + std::to_string(p * perPage + i));
            article.bodyHtml += "<p>A picture of the page.</p><p><img src=\"" + src + "\" alt=\"\"/></p>";
            article.images.push_back({src, ""});
        }
        page.fileName = "page_" + std::to_string(p) + ".xhtml";
        pack.pages.push_back(std::move(page));
    }
    return pack;
}

// Fetches a pack's pictures from a loopback site and builds its book, as the command line does.
void BM_PackKeepsItsPictures(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const int perPage = static_cast<int>(state.range(1));
    // 0: a thumbnail of 12 KB; 1: a photograph of 1.3 MB; 2: a finer one of 2.7 MB.
    const std::int64_t kind = state.range(2);
    const std::string picture = kind == 2   ? grainyJpeg(1800, 1350, 92, 7)
                                : kind == 1 ? grainyJpeg(1920, 1440, 90, 7)
                                            : grainyJpeg(400, 300, 40, 7);
    qbtest::LoopbackHttpServer site;
    site.server().Get(R"(/picture/\d+)", [&picture](const httplib::Request&, httplib::Response& res) {
        res.set_content(picture, "image/jpeg");
    });
    site.start();
    const qb::Pack pack = picturePack(site, pages, perPage);
    qbtest::resetPeak();
    std::int32_t kept = 0;
    for (auto _ : state) {
        qb::extract::PictureSpool spool;
        auto leftOut = qb::app::fetchPackImages(pack, spool, nullptr);
        const qb::OutputFile book = qb::output::buildPackEpub(pack, {}, qb::app::packImageBytes(spool), nullptr);
        kept = book.imageCount;
        leftOut.insert(leftOut.end(), book.leftOutImages.begin(), book.leftOutImages.end());
        if (!leftOut.empty()) state.SetLabel("first left out: " + leftOut.front().reason);
    }
    state.counters["asked"] = static_cast<double>(pages * perPage);
    state.counters["kept"] = kept;
    state.counters["pictureMB"] = static_cast<double>(picture.size()) / 1e6;
    state.counters["peakMB"] = static_cast<double>(qbtest::statusKib("VmHWM")) / 1024.0;
}
BENCHMARK(BM_PackKeepsItsPictures)
    ->Args({60, 4, 1})
    ->Args({60, 4, 2})
    ->Args({500, 5, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

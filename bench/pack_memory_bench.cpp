// Peak memory of a pack book with four 56-megapixel photographs, one on each of four pages:
// the counter peakMB is the highest resident size of the process during the builds.
// A pack whose pages carry their pictures inline, as pages exported from notebooks do: 40 pages
// from a scripted wiki on loopback, each with 50 distinct JPEGs of about 90 KB as data: addresses
// (about 240 MB of page text), packed by the program. Its peakMB is the peak of the summed resident
// memory of the program and the picture workers it starts, sampled from /proc; it must stay within
// 1.5 GB with all 2,000 pictures kept. Run it inside a network namespace with only loopback.
#include <benchmark/benchmark.h>

#include "extract/wiki/wiki_api.h"
#include "support/fake_wiki_api.h"
#include "support/jpeg_images.h"
#include "support/picture_pages.h"
#include "support/process_tree.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include <stb_image_write.h>

#include <chrono>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "output/pack_epub.h"

namespace {

constexpr int kWidth = 8640;
constexpr int kHeight = 6480;  // 55.99 megapixels

// The JPEG writer hands over its output in pieces; context is the string given to
// stbi_write_jpg_to_func, and each piece is added to its end.
void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A JPEG of soft gradients with fine grain, about the size of a camera's photograph.
std::string photo(unsigned seed) {
    // Three bytes a pixel make this buffer about 160 MiB, which is freed on return but still
    // raises the process's peak.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    std::mt19937 random(seed);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            const unsigned grain = random() & 15;
            // The gradients reach at most 199 and the grain 15, so a channel ends at 214 or less
            // and does not wrap round in its byte. The last column gives 8639 * 200 / 8640 = 199.
            p[0] = static_cast<unsigned char>((x * 200 / kWidth) + grain);
            p[1] = static_cast<unsigned char>((y * 200 / kHeight) + grain);
            // The seed shifts this gradient as well as choosing the grain: the top left corner
            // starts at 197 for seed 1 and at 194 for seed 2.
            p[2] = static_cast<unsigned char>(((x + y + static_cast<int>(seed) * 997) % 200) + grain);
        }
    }
    std::string jpeg;
    stbi_write_jpg_to_func(appendBytes, &jpeg, kWidth, kHeight, 3, rgb.data(), 90);
    return jpeg;
}

// The highest resident size since the last reset, in MiB; resetting needs Linux 4.0.
double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives the value in kB after the label: stod skips the blanks and stops at the
    // unit, so 204800 kB becomes 200. Without such a line the result is 0. The figure covers this
    // process alone, not its children.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void resetPeakResident() {
    // Writing 5 sets the peak back to the present resident size. The temporary stream closes at
    // the end of the statement, so the write is done before the caller reads the peak. A failed
    // write goes unreported and leaves the old peak in place.
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Fixture {
    qb::Pack pack;
    std::map<std::string, std::string> images;
};

const Fixture& fixture() {
    // Kept for the life of the process, so the compressed photographs are part of the resident
    // size at the start as well as of the peak.
    static const Fixture made = [] {
        Fixture f;
        f.pack.id = "7a3d2c10-2222-4333-8444-555566667777";
        f.pack.kind = qb::PackKind::web;
        f.pack.title = "Large photographs";
        f.pack.limits.maxImagesPerArticle = 2;
        f.pack.limits.maxTotalEpubSizeMB = 0;
        for (int i = 0; i < 4; ++i) {
            const std::string src = "https://img.test/photo" + std::to_string(i) + ".jpg";
            // Seeds 1 to 4 give four different photographs, under the same address that the page's
            // img element uses.
            f.images[src] = photo(static_cast<unsigned>(i + 1));
            qb::PackPage page;
            page.candidate.key = "photo-" + std::to_string(i);
            page.candidate.title = "Photograph " + std::to_string(i);
            page.candidate.url = "https://pages.test/photo" + std::to_string(i);
            page.state = qb::PackPageState::done;
            page.fileName = "photo_" + std::to_string(i) + ".xhtml";
            qb::Article article;
            article.title = page.candidate.title;
            article.bodyHtml = "<p>A photograph of the harbour at dawn.</p><p><img src=\"" + src + "\" alt=\"harbour\"/></p>";
            page.article = std::move(article);
            f.pack.pages.push_back(std::move(page));
        }
        return f;
    }();
    return made;
}

void BM_PackBookFourLargePhotos(benchmark::State& state) {
    qbtest::startWorkersFromTheBuiltProgram();
    const Fixture& f = fixture();
    std::size_t inputBytes = 0;
    for (const auto& [src, bytes] : f.images) inputBytes += bytes.size();
    // Must come after fixture(): drawing the photographs takes a pixel buffer of about 160 MiB,
    // which would otherwise count towards the builds' peak.
    resetPeakResident();
    const double before = peakResidentMB();
    std::size_t size = 0;
    // The peak is not reset between iterations, so peakMB is the highest over both builds.
    for (auto _ : state) size = qb::output::buildPackEpub(f.pack, {}, f.images, nullptr).data.size();
    state.counters["peakMB"] = peakResidentMB();
    state.counters["startMB"] = before;
    state.counters["photosMB"] = static_cast<double>(inputBytes) / 1048576.0;
    state.counters["bookMB"] = static_cast<double>(size) / 1048576.0;
}
BENCHMARK(BM_PackBookFourLargePhotos)->Unit(benchmark::kMillisecond)->Iterations(2);

// These two make the 2,000 pictures that must be kept. The settings written in
// BM_PackInlinePictures repeat the 50 as maxImagesPerArticle, so change them together.
constexpr int kInlinePages = 40;
constexpr int kInlinePerPage = 50;

// A page's figures, each a distinct photograph-like JPEG of about 90 KB inline.
std::string inlineFigures(int page, std::size_t& textBytes) {
    std::string html;
    for (int i = 0; i < kInlinePerPage; ++i) {
        qbtest::JpegOptions jpeg;
        jpeg.width = 780;
        jpeg.height = 585;
        jpeg.quality = 90;
        // Page 0 takes seeds 1 to 50 and page 39 takes 1951 to 2000, so no seed is used twice and
        // no picture can stand in for another.
        jpeg.seed = static_cast<unsigned>(page * kInlinePerPage + i + 1);
        const std::string src = qbtest::dataUrl("image/jpeg", qbtest::makeJpeg(jpeg));
        // Adds to the caller's running total, and counts the picture addresses without the markup
        // around them.
        textBytes += src.size();
        html += "<p>Cell " + std::to_string(i) + " draws its figure.</p><figure typeof=\"mw:File/Thumb\"><img src=\"" +
                src + "\" width=\"780\" height=\"585\" class=\"mw-file-element\"/><figcaption>Figure " +
                std::to_string(i) + ".</figcaption></figure>";
    }
    return html;
}

// Serves the notebooks from this process and runs the real program on them as a child, then checks
// exit code, memory, pictures kept and processes left behind. The checks come after the loop, so
// the figures are reported as counters first.
void BM_PackInlinePictures(benchmark::State& state) {
    using namespace std::chrono_literals;
    // On Linux a child subreaper becomes the parent of orphaned descendants, so workers that
    // outlive the program can still be found by endLeftovers. It has to be set before the program
    // starts; the static does it once per process.
    static const bool reaper = qbtest::becomeChildSubreaper();
    (void)reaper;
    qbtest::FakeWikiApi api;
    std::size_t textBytes = 0;
    std::string links;
    std::vector<qbtest::FakeWikiApi::Link> linked;
    // Starts at 1 because page 0 is the start page, Notebook, added after the loop once the links
    // to the other 39 are known.
    for (int p = 1; p < kInlinePages; ++p) {
        const std::string title = "Notebook " + std::to_string(p);
        links += "<p>See <a href=\"/wiki/Notebook_" + std::to_string(p) + "\" title=\"" + title + "\">" + title +
                 "</a>.</p>";
        linked.push_back({title});
        api.addPage("en", title, "<p>A <b>notebook</b> exported with its figures.</p>" + inlineFigures(p, textBytes));
    }
    api.addPage("en", "Notebook", "<p>A <b>notebook</b> exported with its figures.</p>" + inlineFigures(0, textBytes) +
                                      links, linked);
    qbtest::TempDir work;
    // The limits leave room for the whole pack, so that a missing picture points to the program
    // and not to a setting; the delay of 0 keeps waiting between requests out of the time.
    qbtest::writeAll(work / "data" / "settings.json",
                     R"({"packLimits": {"requestDelayMs": 0, "maxImagesPerArticle": 50, "maxTotalEpubSizeMB": 500}})");
    const std::map<std::string, std::string> env = {{"QB_DATA_DIR", (work / "data").string()},
                                                    {qb::extract::kWikiApiBaseEnv, api.apiBase()}};
    qbtest::ProgramRun run;
    long peakKib = 0;
    int leftover = 0;
    bool killed = false;
    for (auto _ : state) {
        // The limit is in KiB: 3584 * 1024 is 3.5 GiB. It lies well above the 1.5 GB goal, so a
        // run that misses the goal can still finish and show its true peak.
        qbtest::TreeWatch watch(3584L << 10);
        run = qbtest::runProgram(qbtest::quillbeamBinary(),
                                 {"--pack", "Notebook", "--depth", "1", "--max", std::to_string(kInlinePages), "--out",
                                  (work / "pack.epub").string()},
                                 env, work.str(), 600000);
        // Leftovers are ended while the watch still runs, and the peak is read only after it has
        // stopped.
        leftover = qbtest::endLeftovers(500ms).alive;
        watch.stop();
        peakKib = watch.peakKib();
        killed = watch.killedForMemory();
    }
    const int pictures = kInlinePages * kInlinePerPage;
    // Taken from what the program prints on its standard output.
    const int kept = qbtest::imagesLoaded(run.out);
    const double peakMB = static_cast<double>(peakKib) / 1024.0;
    state.counters["peakMB"] = peakMB;
    state.counters["pageTextMB"] = static_cast<double>(textBytes) / 1048576.0;
    state.counters["kept"] = kept;
    state.counters["pictures"] = pictures;
    state.counters["cpuSeconds"] = run.cpuSeconds;
    std::string missed;
    // A killed program also ends with a failure, so the exit code is named only when the watch did
    // not kill it. The checks below add to the same text, and one run can report several misses.
    if (killed) missed += " killed past 3.5 GB;";
    else if (run.code != 0) missed += " ended with " + std::to_string(run.code) + ";";
    if (peakMB > 1536.0) missed += " memory past 1.5 GB;";
    if (kept != pictures) missed += " pictures left out;";
    if (leftover > 0) missed += " processes left running;";
    if (missed.empty()) return;
    // Repeats the main figures in the message, because the console report shows an error in place
    // of the counters. snprintf cuts the text to the buffer if it is too long.
    char figures[120];
    std::snprintf(figures, sizeof figures, " (%.0f MB, kept %d of %d, %.1f s cpu)", peakMB, kept, pictures,
                  run.cpuSeconds);
    state.SkipWithError((missed + figures + " " + run.err.substr(0, 300)).c_str());
}
BENCHMARK(BM_PackInlinePictures)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// A 100-page pack book with pictures: one whole build, and a build under a size limit that
// must leave out the pictures of about half the pages.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

#include "extract/article/extract_input.h"
#include "output/pack_epub.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPages = fs::path(QB_FIXTURES_DIR) / "web-pages";

// Binary mode keeps the bytes of the file unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes the lowest byte first, as BMP fields need: 54 over 4 bytes becomes 36 00 00 00 in hex.
// Keep bytes at 4 or less, because shifting a 32-bit value by 32 or more is undefined.
void putLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A 24-bit BMP of random colours: a picture that hardly compresses.
std::string noiseBmp(int width, int height, unsigned seed) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16,
    // while 640 gives 1920 with no padding.
    const int rowBytes = (width * 3 + 3) & ~3;
    const auto dataSize = static_cast<std::uint32_t>(rowBytes * height);
    std::string out = "BM";
    // The file header takes 14 bytes and the info header 40, so the pixels start at 54, and a 640
    // by 200 picture makes a file of 54 + 384000 bytes. The order and widths of these calls are
    // the format itself.
    putLe(out, 54 + dataSize, 4);
    putLe(out, 0, 4);
    putLe(out, 54, 4);
    putLe(out, 40, 4);
    putLe(out, static_cast<std::uint32_t>(width), 4);
    putLe(out, static_cast<std::uint32_t>(height), 4);
    putLe(out, 1, 2);
    putLe(out, 24, 2);
    putLe(out, 0, 4);
    putLe(out, dataSize, 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    std::mt19937 random(seed);
    for (std::uint32_t i = 0; i < dataSize; ++i) out += static_cast<char>(random() & 0xff);
    return out;
}

// The images are keyed by the exact src text that the page bodies carry.
struct Fixture {
    qb::Pack pack;
    std::map<std::string, std::string> images;
};

// 100 pages cycled from the saved pages, each with two pictures of its own.
const Fixture& fixture() {
    // Made once, on the first call, and then shared by both benchmarks. It is const, so a
    // benchmark that needs other limits changes a copy of the pack.
    static const Fixture made = [] {
        Fixture f;
        std::vector<qb::Article> articles;
        for (const auto& entry : fs::directory_iterator(kPages)) {
            if (!fs::exists(entry.path() / "source.html")) continue;
            qb::RawInput input;
            input.content = readFile(entry.path() / "source.html");
            input.sourceUrl = "https://pages.test/" + entry.path().filename().string() + "/";
            articles.push_back(qb::extract::extractInput(input, {}));
        }
        f.pack.id = "5f0c3e9a-1111-4222-8333-444455556666";
        f.pack.kind = qb::PackKind::web;
        f.pack.title = "Benchmark pack";
        f.pack.limits.maxImagesPerArticle = 2;
        f.pack.limits.maxTotalEpubSizeMB = 0;
        for (int i = 0; i < 100; ++i) {
            qb::PackPage page;
            page.candidate.key = "page-" + std::to_string(i);
            page.candidate.url = "https://pages.test/p" + std::to_string(i);
            page.state = qb::PackPageState::done;
            page.fileName = "page_" + std::to_string(i) + ".xhtml";
            // A copy, because the cycle comes back to the same article: with 30 saved pages, page
            // 31 takes article 1. At least one saved page is needed, or the modulo would divide by
            // zero.
            qb::Article article = articles[static_cast<std::size_t>(i) % articles.size()];
            article.title += " " + std::to_string(i);
            for (int k = 0; k < 2; ++k) {
                const std::string src = "https://img.test/" + std::to_string(i) + "_" + std::to_string(k) + ".bmp";
                // Each picture goes in front of the body, so the second one ends up first and both
                // stand before the saved page's own content.
                article.bodyHtml = "<p><img src=\"" + src + "\" alt=\"picture\"/></p>" + article.bodyHtml;
                // Seeds run from 1 on page 0 to 200 on page 99, so each picture has its own noise;
                // the heights grow from 200 to 398 rows.
                f.images[src] = noiseBmp(640, 200 + 2 * i, static_cast<unsigned>(i * 2 + k + 1));
            }
            // The title has to be copied before the article is moved away.
            page.candidate.title = article.title;
            page.article = std::move(article);
            f.pack.pages.push_back(std::move(page));
        }
        return f;
    }();
    return made;
}

void BM_PackBook100Pages(benchmark::State& state) {
    qbtest::startWorkersFromTheBuiltProgram();
    // Made before the loop, so that extraction and picture making stay out of the measured time.
    const Fixture& f = fixture();
    std::size_t size = 0;
    for (auto _ : state) {
        // Starts at 0 for each build, so the counter shows the last build's number and not a sum
        // over the iterations.
        int writes = 0;
        const auto file = qb::output::detail::buildPackEpub(f.pack, {}, f.images, nullptr, writes);
        size = file.data.size();
        state.counters["writes"] = writes;
    }
    state.counters["MB"] = static_cast<double>(size) / 1048576.0;
}
BENCHMARK(BM_PackBook100Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PackBook100PagesSizeLimit(benchmark::State& state) {
    qbtest::startWorkersFromTheBuiltProgram();
    const Fixture& f = fixture();
    qb::Pack pack = f.pack;
    // Half way between the book with every picture and the book with none.
    pack.limits.maxTotalEpubSizeMB = 1;
    int noneWrites = 0;
    qb::Pack noPictures = f.pack;
    noPictures.limits.maxImagesPerArticle = 0;
    const double none = static_cast<double>(qb::output::detail::buildPackEpub(noPictures, {}, {}, nullptr, noneWrites).data.size());
    const double all = static_cast<double>(qb::output::buildPackEpub(f.pack, {}, f.images, nullptr).data.size());
    // The cast drops the fraction: books of 3 and 80 MiB have their middle at 41.5 and give a
    // limit of 41.
    pack.limits.maxTotalEpubSizeMB = static_cast<std::int32_t>((none + all) / 2 / 1048576.0);
    std::string message;
    for (auto _ : state) {
        int writes = 0;
        // Each progress message replaces the one before, so the label shows the last message of
        // the last build.
        const auto file = qb::output::detail::buildPackEpub(
            pack, {}, f.images, [&](const qb::PackProgress& p) { message = p.message; }, writes);
        state.counters["writes"] = writes;
        state.counters["MB"] = static_cast<double>(file.data.size()) / 1048576.0;
    }
    state.counters["limitMB"] = pack.limits.maxTotalEpubSizeMB;
    state.SetLabel(message);
}
BENCHMARK(BM_PackBook100PagesSizeLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

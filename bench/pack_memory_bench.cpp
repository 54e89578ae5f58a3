// Peak memory of a pack book with four 56-megapixel photographs, one on each of four pages:
// the counter peakMB is the highest resident size of the process during the builds.
#include <benchmark/benchmark.h>

#include "support/program_run.h"
#include <stb_image_write.h>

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

void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A JPEG of soft gradients with fine grain, about the size of a camera's photograph.
std::string photo(unsigned seed) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    std::mt19937 random(seed);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            const unsigned grain = random() & 15;
            p[0] = static_cast<unsigned char>((x * 200 / kWidth) + grain);
            p[1] = static_cast<unsigned char>((y * 200 / kHeight) + grain);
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
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Fixture {
    qb::Pack pack;
    std::map<std::string, std::string> images;
};

const Fixture& fixture() {
    static const Fixture made = [] {
        Fixture f;
        f.pack.id = "7a3d2c10-2222-4333-8444-555566667777";
        f.pack.kind = qb::PackKind::web;
        f.pack.title = "Large photographs";
        f.pack.limits.maxImagesPerArticle = 2;
        f.pack.limits.maxTotalEpubSizeMB = 0;
        for (int i = 0; i < 4; ++i) {
            const std::string src = "https://img.test/photo" + std::to_string(i) + ".jpg";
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
    qbtest::decodePicturesWithTheBuiltProgram();
    const Fixture& f = fixture();
    std::size_t inputBytes = 0;
    for (const auto& [src, bytes] : f.images) inputBytes += bytes.size();
    resetPeakResident();
    const double before = peakResidentMB();
    std::size_t size = 0;
    for (auto _ : state) size = qb::output::buildPackEpub(f.pack, {}, f.images, nullptr).data.size();
    state.counters["peakMB"] = peakResidentMB();
    state.counters["startMB"] = before;
    state.counters["photosMB"] = static_cast<double>(inputBytes) / 1048576.0;
    state.counters["bookMB"] = static_cast<double>(size) / 1048576.0;
}
BENCHMARK(BM_PackBookFourLargePhotos)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// Converting pages of hostile pictures into EPUBs with the real program, from loopback HTTP and
// from a saved file: gzip picture bombs (60 MB unpacked, 60 KB sent), plain 60 MB pictures,
// data: PNGs that decode to 59 million pixels, pictures on a server that never answers and on one
// that sends a byte now and then. Each row prints the seconds, the program's peak memory and the
// pictures the book holds; each must end within 15 s and 1.5 GB (the 40 gzip bombs: 1 GB).
// Run inside a network namespace with only loopback (unshare -n).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/gzip_body.h"
#include "support/http_server.h"
#include "support/paced_http.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kPictureBytes = 60000000;

// A 1-bit grey PNG of 7680 x 7680 pixels (59 million), a few kilobytes, as a data address;
// the seed makes each one distinct.
std::string claimDataUrl(int seed) {
    constexpr int kSide = 7680;
    std::string rows(static_cast<std::size_t>(kSide / 8) * kSide, '\0');
    rows[static_cast<std::size_t>(seed) % rows.size()] = '\xFF';
    return qbtest::dataUrl("image/png", qbtest::makePng(kSide, kSide, 0, 1, rows));
}

std::string pageOf(const std::vector<std::string>& sources) {
    std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Pictures</title></head>"
                       "<body><article><h1>Pictures</h1>";
    for (int i = 0; i < 6; ++i)
        page += "<p>The harbour wakes before the town: nets are mended, boats are painted and gulls argue over the "
                "quay while the tide turns.</p>";
    for (const std::string& src : sources) page += "<p>A picture.</p><img src=\"" + src + "\" alt=\"Picture\">";
    return page + "</article></body></html>";
}

// The loopback sites of every shape, and the pages that name their pictures.
class Sites {
public:
    Sites() : bomb_(qbtest::gzipZeros(kPictureBytes)) {
        auto& s = http_.server();
        s.Get(R"(/page/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            const auto it = pages_.find(req.matches[1]);
            if (it == pages_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "text/html; charset=utf-8");
        });
        s.Get(R"(/bomb/\d+\.png)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(bomb_, "image/png");
        });
        s.Get(R"(/big/\d+\.png)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kPictureBytes, "image/png", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                static const std::string chunk(1 << 16, 'x');
                return sink.write(chunk.data(), std::min<std::size_t>(chunk.size(), kPictureBytes - offset));
            });
        });
        s.Get(R"(/slow/\d+\.png)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "image/png", [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                if (stopping_) return false;
                std::this_thread::sleep_for(250ms);
                return sink.write("x", 1);
            });
        });
        http_.start();
        for (int i = 0; i < 200; ++i) claims_.push_back(claimDataUrl(i));
    }
    ~Sites() { stopping_ = true; }

    // The page of count pictures of the shape, by name.
    std::string addPage(const std::string& shape, int count) {
        std::vector<std::string> sources;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            if (shape == "claim") sources.push_back(claims_[static_cast<std::size_t>(i) % claims_.size()]);
            else if (shape == "silent") sources.push_back("http://127.0.0.1:" + std::to_string(silent_.port()) + "/" + n + ".png");
            else sources.push_back(http_.url("/" + shape + "/" + n + ".png"));
        }
        const std::string name = shape + std::to_string(count);
        pages_[name] = pageOf(sources);
        return name;
    }
    const std::string& page(const std::string& name) const { return pages_.at(name); }
    std::string url(const std::string& name) const { return http_.url("/page/" + name); }

private:
    std::string bomb_;
    std::vector<std::string> claims_;
    std::map<std::string, std::string> pages_;
    std::atomic<bool> stopping_{false};
    qbtest::SilentPort silent_;
    qbtest::LoopbackHttpServer http_;
};

Sites& sites() {
    static Sites instance;
    return instance;
}

// The number after "Images loaded: " in the program's output; -1 without one.
int picturesHeld(const std::string& out) {
    const std::string mark = "Images loaded: ";
    const auto at = out.find(mark);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + mark.size());
}

void convertPictures(benchmark::State& state, const char* shape, int count, bool fromFile, double memoryTargetMB) {
    Sites& s = sites();
    const std::string name = s.addPage(shape, count);
    qbtest::TempDir work;
    std::string input = s.url(name);
    if (fromFile) {
        input = (work / (name + ".html")).string();
        qbtest::writeAll(input, s.page(name));
    }
    qbtest::ProgramRun run;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run = qbtest::runQuillbeam({"--convert", input, "--out", (work / "book.epub").string()},
                                   {{"QB_DATA_DIR", (work / "data").string()}}, work.str(), 600000);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double peakMB = static_cast<double>(run.peakKib) / 1024.0;
    state.counters["seconds"] = seconds;
    state.counters["peakMB"] = peakMB;
    state.counters["held"] = picturesHeld(run.out);
    state.counters["pictures"] = count;
    if (run.code != 0) state.SkipWithError(("the program ended with " + std::to_string(run.code) + ": " + run.err).c_str());
    else if (seconds > 15.0) state.SkipWithError("more than 15 s");
    else if (peakMB > memoryTargetMB) state.SkipWithError("more memory than the target");
}

constexpr double k1GB = 1024.0;
constexpr double k1_5GB = 1536.0;

}  // namespace

BENCHMARK_CAPTURE(convertPictures, gzip_bombs_150_http, "bomb", 150, false, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, gzip_bombs_150_file, "bomb", 150, true, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, gzip_bombs_40_http, "bomb", 40, false, k1GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, gzip_bombs_40_file, "bomb", 40, true, k1GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, plain_60MB_40_http, "big", 40, false, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, plain_60MB_40_file, "big", 40, true, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, data_png_59MP_200_http, "claim", 200, false, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, data_png_59MP_200_file, "claim", 200, true, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, silent_server_40_http, "silent", 40, false, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, silent_server_40_file, "silent", 40, true, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, slow_server_3000_http, "slow", 3000, false, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, slow_server_3000_file, "slow", 3000, true, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);

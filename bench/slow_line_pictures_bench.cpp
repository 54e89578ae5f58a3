// Converting pages whose pictures come over a slow line with the real program, from loopback
// HTTP: the pictures share one line of a set rate (10 Mbit/s, 2 Mbit/s), or one of them stalls,
// or each trickles a byte a second. Each row prints the seconds and the pictures the book holds;
// a steady line keeps every picture, however long they take in all, and a stalled or trickling
// picture costs seconds. Run inside a network namespace with only loopback (unshare -n).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/paced_http.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

std::string pageOf(const std::vector<std::string>& sources) {
    std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Pictures</title></head>"
                       "<body><article><h1>Pictures</h1>";
    for (int i = 0; i < 6; ++i)
        page += "<p>The harbour wakes before the town: nets are mended, boats are painted and gulls argue over the "
                "quay while the tide turns.</p>";
    for (const std::string& src : sources) page += "<p>A picture.</p><img src=\"" + src + "\" alt=\"Picture\">";
    return page + "</article></body></html>";
}

// The number after "Images loaded: " in the program's output; -1 without one.
int picturesHeld(const std::string& out) {
    const std::string mark = "Images loaded: ";
    const auto at = out.find(mark);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + mark.size());
}

enum class Shape { line, stall, trickle };

// count noise pictures of side x side pixels (a 448 one is about 600 KB, a 578 one 1 MB): on a
// line of lineRate bytes a second that they share; or with the last one stalling after its
// first bytes; or each at a byte a second.
void convertOverLine(benchmark::State& state, Shape shape, int count, int side, double lineRate, int expectHeld,
                     double boundSeconds) {
    std::atomic<bool> stop{false};
    std::vector<std::shared_ptr<const std::string>> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back(std::make_shared<const std::string>(qbtest::noisePng(side, side, static_cast<unsigned>(i))));
    const auto line = std::make_shared<qbtest::PacedLine>(static_cast<std::uint64_t>(lineRate));
    std::string page;
    qbtest::LoopbackHttpServer site;  // after what its handlers use, so that it stops first
    struct StopFirst {
        std::atomic<bool>& flag;
        ~StopFirst() { flag = true; }
    } stopFirst{stop};
    site.server().Get("/page", [&page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
    });
    site.server().Get(R"(/p/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        const auto i = static_cast<std::size_t>(std::stoi(req.matches[1]));
        if (shape == Shape::stall && i + 1 == pictures.size()) {
            qbtest::sendThenStall(res, pictures[i]->substr(0, 1000), pictures[i]->size(), "image/png", stop);
        } else if (shape == Shape::trickle) {
            qbtest::sendPaced(res, pictures[i], "image/png", std::make_shared<qbtest::PacedLine>(1), stop, 1);
        } else {
            qbtest::sendPaced(res, pictures[i], "image/png", line, stop, 16384);
        }
    });
    site.start();
    std::vector<std::string> sources;
    for (int i = 0; i < count; ++i) sources.push_back(site.url("/p/" + std::to_string(i) + ".png"));
    page = pageOf(sources);

    qbtest::TempDir work;
    qbtest::ProgramRun run;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run = qbtest::runQuillbeam({"--convert", site.url("/page"), "--out", (work / "book.epub").string()},
                                   {{"QB_DATA_DIR", (work / "data").string()}}, work.str(), 600000);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const int held = picturesHeld(run.out);
    state.counters["seconds"] = seconds;
    state.counters["held"] = held;
    state.counters["pictures"] = count;
    if (run.code != 0) state.SkipWithError(("the program ended with " + std::to_string(run.code) + ": " + run.err).c_str());
    else if (held != expectHeld) state.SkipWithError(("the book holds another number of pictures: " + run.err).c_str());
    else if (seconds > boundSeconds) state.SkipWithError("slower than the bound");
}

constexpr double k10Mbit = 10e6 / 8;
constexpr double k2Mbit = 2e6 / 8;

}  // namespace

// 15 MB at 1.25 MB/s: about 12 s.
BENCHMARK_CAPTURE(convertOverLine, line_10Mbit_25x600KB, Shape::line, 25, 448, k10Mbit, 25, 20.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// 10 MB at 250 KB/s: about 40 s.
BENCHMARK_CAPTURE(convertOverLine, line_2Mbit_10x1MB, Shape::line, 10, 578, k2Mbit, 10, 60.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// The stalled picture is left out after the stall time, 5 s.
BENCHMARK_CAPTURE(convertOverLine, stalled_1_of_4, Shape::stall, 4, 448, k10Mbit, 3, 8.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// Pictures at a byte a second: left out after their grace, 5 s; the page's floor ends it by 10 s.
BENCHMARK_CAPTURE(convertOverLine, trickle_1Bps_8, Shape::trickle, 8, 448, k10Mbit, 0, 15.0)
    ->Iterations(1)->Unit(benchmark::kSecond);

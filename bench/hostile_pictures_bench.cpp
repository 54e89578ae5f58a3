// Converting pages of hostile pictures into EPUBs with the real program, from loopback HTTP and
// from a saved file: gzip picture bombs (60 MB unpacked, 60 KB sent), plain 60 MB pictures,
// data: PNGs that decode to 59 million pixels, 16-bit interlaced PNGs of 59 million pixels (a
// small file whose decoding would hold over a gigabyte), pictures on a server that never answers
// and on one that sends a byte now and then. Each row prints the seconds, the program's peak memory and the
// pictures the book holds; each must end within 15 s (the silent server: 30 s; the 200 data: PNGs,
// decoded until the article's 30 s of processor time are spent: 35 s) and 1.5 GB (the 40 gzip
// bombs: 1 GB).
// Then pages whose pictures come over a slow line, from loopback HTTP: pictures that share one
// line of 10 or 2 Mbit/s, or of 28, 20 or 16 KiB/s, are all kept, however long they take in all
// (their bytes' time on the line and a few seconds), and so are pictures from a server slow to
// start answering; one that stalls, pictures at a byte a second, pictures that come in a burst and
// then trickle, and a server that never answers, cost seconds, and four pictures on such a server
// cost the page's other pictures nothing; so do six on a site that answers and then falls silent
// (a redirect to such a server, or "200" and its head alone), four on each of two such sites, and
// thirty on one. A site that answers is no dead site: the page's own site keeps its good pictures
// after one or six of its pictures that lead nowhere, and pictures of a server slow to its first
// byte after two dead sites are kept.
// Run inside a network namespace with only loopback (unshare -n).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/gzip_body.h"
#include "support/http_server.h"
#include "support/paced_http.h"
#include "support/picture_pages.h"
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

// A 16-bit interlaced RGBA PNG of 7700 x 7700 pixels of one colour: half a megabyte that takes
// seconds to decode and about 20 bytes a pixel while it does.
std::string deepPng() {
    constexpr int kSide = 7700;
    std::string rows(static_cast<std::size_t>(kSide) * kSide * 8, '\x7F');
    return qbtest::makePng(kSide, kSide, 6, 16, rows, true);
}

// The loopback sites of every shape, and the pages that name their pictures.
class Sites {
public:
    Sites() : bomb_(qbtest::gzipZeros(kPictureBytes)), deep_(deepPng()) {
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
        s.Get(R"(/deep/\d+\.png)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(deep_, "image/png");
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
        pages_[name] = qbtest::picturePage(sources);
        return name;
    }
    const std::string& page(const std::string& name) const { return pages_.at(name); }
    std::string url(const std::string& name) const { return http_.url("/page/" + name); }

private:
    std::string bomb_;
    std::string deep_;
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

// Converts the input once per iteration in the work folder; the seconds of the last run.
double timedConvert(benchmark::State& state, const std::string& input, const qbtest::TempDir& work,
                    qbtest::ProgramRun& run) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run = qbtest::runQuillbeam({"--convert", input, "--out", (work / "book.epub").string()},
                                   {{"QB_DATA_DIR", (work / "data").string()}}, work.str(), 600000);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds;
}

void convertPictures(benchmark::State& state, const char* shape, int count, bool fromFile, double memoryTargetMB,
                     double boundSeconds = 15.0) {
    Sites& s = sites();
    const std::string name = s.addPage(shape, count);
    qbtest::TempDir work;
    std::string input = s.url(name);
    if (fromFile) {
        input = (work / (name + ".html")).string();
        qbtest::writeAll(input, s.page(name));
    }
    qbtest::ProgramRun run;
    const double seconds = timedConvert(state, input, work, run);
    const double peakMB = static_cast<double>(run.peakKib) / 1024.0;
    state.counters["seconds"] = seconds;
    state.counters["peakMB"] = peakMB;
    state.counters["held"] = qbtest::imagesLoaded(run.out);
    state.counters["pictures"] = count;
    if (run.code != 0) state.SkipWithError(("the program ended with " + std::to_string(run.code) + ": " + run.err).c_str());
    else if (seconds > boundSeconds) state.SkipWithError(("slower than the bound: " + std::to_string(seconds) + " s").c_str());
    else if (peakMB > memoryTargetMB) state.SkipWithError("more memory than the target");
}

constexpr double k1GB = 1024.0;
constexpr double k1_5GB = 1536.0;

// How the good pictures of a page come: on a line they share; the same with the last one stalling
// after its first bytes; each at a byte a second; each sending 512 KiB at once, then a byte every 4 s.
enum class Line { steady, oneStalls, byteASecond, burstThenTrickle };

// The page's pictures in order, a letter each:
//   g  a good picture of the site that serves the page, sent as the line says
//   d, e  on one of two ports that take the connection and never answer
//   r  on a site that redirects it to the first such port
//   h  on a site that sends "200" and its head, then nothing
//   R, H  as r and h, on the site that serves the page
//   L  on the site that serves the page: its head at once, its body 25 s later
//   t  a 60 KB picture of another site, at 10 KB/s
//   l  a good picture of another site that answers each after answerAfter
// Good pictures are side x side pixels of noise (a 128 one is about 50 KB, a 245 one 180 KB, a
// 448 one 600 KB, a 473 one 670 KB, a 578 one 1 MB) on a line of lineRate bytes a second that they
// share, each answered after answerAfter.
void convertOverLine(benchmark::State& state, Line line, const std::string& shape, int side, double lineRate,
                     int expectHeld, double boundSeconds, std::chrono::milliseconds answerAfter = 0ms) {
    std::atomic<bool> stop{false};
    std::vector<std::shared_ptr<const std::string>> pictures;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const int sideOf = shape[i] == 't' ? 140 : side;
        pictures.push_back(std::make_shared<const std::string>(qbtest::noisePng(sideOf, sideOf, static_cast<unsigned>(i))));
    }
    const auto paced = std::make_shared<qbtest::PacedLine>(static_cast<std::uint64_t>(lineRate));
    std::string page;
    const qbtest::SilentPort silent;
    const qbtest::SilentPort silentToo;
    qbtest::LoopbackHttpServer site;         // the page and its own pictures; after what its handlers use, so that it stops first
    qbtest::LoopbackHttpServer redirecting;  // sends each picture on to the silent port
    qbtest::LoopbackHttpServer headOnly;     // "200" and its head, then nothing
    qbtest::LoopbackHttpServer other;        // t and l pictures
    const struct StopFirst {
        std::atomic<bool>& flag;
        ~StopFirst() { flag = true; }
    } stopFirst{stop};
    const auto picture = [&pictures](const httplib::Request& req) {
        return static_cast<std::size_t>(std::stoi(req.matches[1])) % pictures.size();
    };
    site.server().Get("/page", [&page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
    });
    site.server().Get(R"(/p/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        const std::size_t i = picture(req);
        if (shape[i] == 'R') {
            res.set_redirect(silent.url(req.path));
            return;
        }
        if (shape[i] == 'H') {
            qbtest::sendThenStall(res, "", 50000, "image/png", stop);
            return;
        }
        if (shape[i] == 'L') {
            res.set_content_provider(pictures[i]->size(), "image/png",
                                     [body = pictures[i], &stop](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0 && !qbtest::answerAfter(25s, stop)) return false;
                                         return sink.write(body->data() + offset, body->size() - offset);
                                     });
            return;
        }
        if (!qbtest::answerAfter(answerAfter, stop)) return;
        if (line == Line::oneStalls && i + 1 == pictures.size())
            qbtest::sendThenStall(res, pictures[i]->substr(0, 1000), pictures[i]->size(), "image/png", stop);
        else if (line == Line::byteASecond)
            qbtest::sendPaced(res, pictures[i], "image/png", std::make_shared<qbtest::PacedLine>(1), stop, 1);
        else if (line == Line::burstThenTrickle)
            qbtest::sendThenTrickle(res, std::string(512u << 10, 'x'), 1u << 20, "image/png", 4s, stop);
        else
            qbtest::sendPaced(res, pictures[i], "image/png", paced, stop, 16384);
    });
    site.start();
    redirecting.server().Get(R"(/p/\d+\.png)", [&silent](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(silent.url(req.path));
    });
    redirecting.start();
    headOnly.server().Get(R"(/p/\d+\.png)", [&stop](const httplib::Request&, httplib::Response& res) {
        qbtest::sendThenStall(res, "", 50000, "image/png", stop);
    });
    headOnly.start();
    other.server().Get(R"(/p/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        const std::size_t i = picture(req);
        if (shape[i] == 't') {
            qbtest::sendPaced(res, pictures[i], "image/png", std::make_shared<qbtest::PacedLine>(10000), stop, 1000);
        } else if (qbtest::answerAfter(answerAfter, stop)) {
            qbtest::sendPaced(res, pictures[i], "image/png", paced, stop, 16384);
        }
    });
    other.start();
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const std::string path = "/p/" + std::to_string(i) + ".png";
        switch (shape[i]) {
            case 'd': sources.push_back(silent.url(path)); break;
            case 'e': sources.push_back(silentToo.url(path)); break;
            case 'r': sources.push_back(redirecting.url(path)); break;
            case 'h': sources.push_back(headOnly.url(path)); break;
            case 't':
            case 'l': sources.push_back(other.url(path)); break;
            default: sources.push_back(site.url(path));
        }
    }
    page = qbtest::picturePage(sources);

    qbtest::TempDir work;
    qbtest::ProgramRun run;
    const double seconds = timedConvert(state, site.url("/page"), work, run);
    const int held = qbtest::imagesLoaded(run.out);
    state.counters["seconds"] = seconds;
    state.counters["held"] = held;
    state.counters["pictures"] = static_cast<double>(shape.size());
    if (run.code != 0) state.SkipWithError(("the program ended with " + std::to_string(run.code) + ": " + run.err).c_str());
    else if (held != expectHeld)
        state.SkipWithError(("the book holds " + std::to_string(held) + " pictures, not " + std::to_string(expectHeld) +
                             ", after " + std::to_string(seconds) + " s: " + run.err)
                                .c_str());
    else if (seconds > boundSeconds) state.SkipWithError(("slower than the bound: " + std::to_string(seconds) + " s").c_str());
}

// count good pictures.
std::string good(int count) { return std::string(static_cast<std::size_t>(count), 'g'); }

constexpr double k10Mbit = 10e6 / 8;
constexpr double k2Mbit = 2e6 / 8;

}  // namespace

BENCHMARK_CAPTURE(convertPictures, gzip_bombs_150_http, "bomb", 150, false, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, gzip_bombs_150_file, "bomb", 150, true, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, gzip_bombs_40_http, "bomb", 40, false, k1GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, gzip_bombs_40_file, "bomb", 40, true, k1GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, plain_60MB_40_http, "big", 40, false, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, plain_60MB_40_file, "big", 40, true, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
// Each is decoded, one at a time as their memory allows, until the article's 30 s of processor
// time are spent.
BENCHMARK_CAPTURE(convertPictures, data_png_59MP_200_http, "claim", 200, false, k1_5GB, 35.0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, data_png_59MP_200_file, "claim", 200, true, k1_5GB, 35.0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, deep_png_16bit_10_http, "deep", 10, false, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
// A server that never answers costs the wait for a first byte.
BENCHMARK_CAPTURE(convertPictures, silent_server_40_http, "silent", 40, false, k1_5GB, 30.0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, silent_server_40_file, "silent", 40, true, k1_5GB, 30.0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, slow_server_3000_http, "slow", 3000, false, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertPictures, slow_server_3000_file, "slow", 3000, true, k1_5GB)->Iterations(1)->Unit(benchmark::kSecond);

// 15 MB at 1.25 MB/s: about 12 s.
BENCHMARK_CAPTURE(convertOverLine, line_10Mbit_25x600KB, Line::steady, good(25), 448, k10Mbit, 25, 20.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// 10 MB at 250 KB/s: about 40 s.
BENCHMARK_CAPTURE(convertOverLine, line_2Mbit_10x1MB, Line::steady, good(10), 578, k2Mbit, 10, 50.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// The stalled picture is left out once nothing came for 5 s.
BENCHMARK_CAPTURE(convertOverLine, line_10Mbit_one_of_4_stalls, Line::oneStalls, good(4), 448, k10Mbit, 3, 10.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// Each picture falls behind its floor after 5 s; the page's floor ends the rest by 10 s.
BENCHMARK_CAPTURE(convertOverLine, byte_a_second_8, Line::byteASecond, good(8), 448, k10Mbit, 0, 15.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, byte_a_second_20, Line::byteASecond, good(20), 448, k10Mbit, 0, 60.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// 2 MiB at once, then nothing worth waiting for: found once the burst is out of recent progress.
BENCHMARK_CAPTURE(convertOverLine, burst_then_trickle_4, Line::burstThenTrickle, good(4), 448, k10Mbit, 0, 15.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// A server slow to start answering is no slow line.
BENCHMARK_CAPTURE(convertOverLine, answers_after_6s_4, Line::steady, good(4), 448, k10Mbit, 4, 20.0, 6s)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, answers_after_8s_4, Line::steady, good(4), 448, k10Mbit, 4, 20.0, 8s)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, silent_server_40, Line::steady, std::string(40, 'd'), 448, k10Mbit, 0, 30.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// Slow honest lines keep every picture, however long they take: 1.44 MB at 16 KiB/s (a throttled
// mobile plan) is about 90 s, at 28 KiB/s about 50 s; 670 KB at 20 KiB/s about 33 s.
BENCHMARK_CAPTURE(convertOverLine, line_16KiBs_8x180KB, Line::steady, good(8), 245, 16384.0, 8, 100.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, line_28KiBs_8x180KB, Line::steady, good(8), 245, 28672.0, 8, 60.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, line_20KiBs_1x670KB, Line::steady, good(1), 473, 20480.0, 1, 45.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// Four pictures on a server that takes the connection and never answers cost only themselves: the
// six good ones of the page (of 50 KB) are kept, within the wait for a first byte.
BENCHMARK_CAPTURE(convertOverLine, dead_site_first_4_of_10, Line::steady, "ddddgggggg", 128, k10Mbit, 6, 40.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, dead_site_middle_4_of_10, Line::steady, "ggddddgggg", 128, k10Mbit, 6, 40.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// Six pictures on a site that answers each and then falls silent, and four on each of two such
// sites, cost only themselves: the four good ones after them are kept.
BENCHMARK_CAPTURE(convertOverLine, redirected_to_dead_6_of_10, Line::steady, "rrrrrrgggg", 128, k10Mbit, 4, 40.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, head_then_silent_6_of_10, Line::steady, "hhhhhhgggg", 128, k10Mbit, 4, 40.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, two_sites_fall_silent_8_of_12, Line::steady, "rrrrhhhhgggg", 128, k10Mbit, 4, 40.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// A site that answers is not a dead one. The page's own site, whose first picture leads to a host
// that never answers (or sends its body only after 25 s), keeps its six good pictures after three
// slow ones of another site; six pictures that answer and then send nothing ahead of four good
// ones, all on the page's site, cost only themselves; thirty such on another site cost the four
// good ones no more than the wait for a first byte.
BENCHMARK_CAPTURE(convertOverLine, own_site_first_redirected_9_of_10, Line::steady, "Rtttgggggg", 128, k10Mbit, 9, 45.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, own_site_first_late_body_9_of_10, Line::steady, "Ltttgggggg", 128, k10Mbit, 9, 45.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, own_site_6_redirected_then_4, Line::steady, "RRRRRRgggg", 128, k10Mbit, 4, 45.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, own_site_6_head_only_then_4, Line::steady, "HHHHHHgggg", 128, k10Mbit, 4, 45.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, head_only_30_then_4, Line::steady, std::string(30, 'h') + "gggg", 128, k10Mbit, 4, 45.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, redirected_30_then_4, Line::steady, std::string(30, 'r') + "gggg", 128, k10Mbit, 4, 45.0)
    ->Iterations(1)->Unit(benchmark::kSecond);
// The page's pictures are not taken for silent while some may still come: eight of a server that
// takes 12 s (or 8 s) to its first byte, after two dead sites of four pictures each, are all kept.
BENCHMARK_CAPTURE(convertOverLine, two_dead_then_8_first_byte_12s, Line::steady, "ddddeeeellllllll", 128, k10Mbit, 8, 60.0, 12s)
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(convertOverLine, two_dead_then_8_first_byte_8s, Line::steady, "ddddeeeellllllll", 128, k10Mbit, 8, 60.0, 8s)
    ->Iterations(1)->Unit(benchmark::kSecond);

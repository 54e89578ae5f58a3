// Decoding pictures with the real program, measured over the program and every process it
// starts: pages of hostile pictures (a PNG whose header says 1x1 and whose data inflates to 2.1 GB,
// alone and one per page in a 9-page pack; grey progressive JPEGs of 7744x7744 with 300 and 1,000
// scans; a 16x16 GIF whose LZW codes go on past its frame; a page of three of them), each from
// loopback HTTP and from a saved file, must end within 15 s of processor time and 1.5 GB of
// summed memory, leaving no process behind. Pages of ordinary photographs must keep every one:
// 40 of a phone (4032x3024, 2.4 MB), 130 and 200 of 1980x1320, one progressive 4:2:0 of 45 MP and
// one of 48 MP; 40 phone photographs within 4 s of processor time, 200 of 1980x1320 within 6 s.
// Large ordinary pictures must be kept, each within 15 s of processor time and 1.5 GB: GIFs of
// 6000x5600, 6500x6000 and 7000x7000; interlaced PNGs of 3000x3000 RGBA, 3500x3500 RGB and
// 2500x2500 RGBA of 16 bits a sample; camera originals of 61 MP (baseline and progressive) and of
// 108 MP (baseline); so must a long PNG of 1000x40000. A PNG of 2x131070 must be kept within 2 s of
// processor time.
// Ctrl+C (SIGINT to the program's process group) while photographs decode must end the program
// and all it started within 2 s.
// Each row prints seconds, cpuSeconds (the program and all it started), peakMB (the peak of their
// summed resident memory, sampled from /proc), kept of pictures, and leftover (processes still
// running after the program ended). A run past 3.5 GB is killed so that it cannot take the machine.
// Run inside a network namespace with only loopback (unshare -n).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extract/wiki/wiki_api.h"
#include "support/fake_wiki_api.h"
#include "support/http_server.h"
#include "support/jpeg_images.h"
#include "support/picture_pages.h"
#include "support/process_tree.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

using namespace std::chrono_literals;

constexpr long kKillAboveKib = 3584L << 10;
constexpr std::uint64_t kBombInflated = 2100000000;

// A GIF of four colours in bands across and down.
std::string patternGif(int width, int height) {
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>((x / 37 + y / 29) % 4);
    return qbtest::makeGif(width, height, {0x203040, 0x80A0C0, 0xE0C090, 0x406020}, indices);
}

// An interlaced PNG of the colour type (2 RGB, 6 RGBA) and bits a sample: gradients.
std::string gradientPng(int width, int height, int colourType, int bits) {
    const int samples = colourType == 6 ? 4 : 3;
    const std::size_t sampleBytes = static_cast<std::size_t>(bits / 8);
    std::string rows(static_cast<std::size_t>(width) * height * samples * sampleBytes, '\0');
    std::size_t at = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c)
                for (std::size_t b = 0; b < sampleBytes; ++b)
                    rows[at++] = static_cast<char>(c == 3 ? 255 - (x + y) % 64 : (x * (c + 1) + y * (3 - c)) / 16);
    return qbtest::makePng(width, height, colourType, bits, rows, true);
}

// A PNG of RGB gradients, not interlaced.
std::string gradientRows(int width, int height) {
    std::string rows(static_cast<std::size_t>(width) * height * 3, '\0');
    std::size_t at = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rows[at++] = static_cast<char>((x * (c + 1) + y * (3 - c)) / 16);
    return qbtest::makePng(width, height, 2, 8, rows);
}

// Every picture of the rows by name, made once when first asked for.
class Pictures {
public:
    const std::string& get(const std::string& name) {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = made_.find(name);
        if (it == made_.end()) it = made_.emplace(name, make(name)).first;
        return it->second;
    }

    static const char* typeOf(const std::string& name) {
        if (name.rfind("bomb", 0) == 0 || name.rfind("interlaced", 0) == 0 || name.rfind("long", 0) == 0)
            return "image/png";
        if (name.rfind("gif", 0) == 0) return "image/gif";
        return "image/jpeg";
    }

private:
    std::string make(const std::string& name) {
        const auto number = [&name] { return static_cast<unsigned>(std::stoul(name.substr(name.find('_') + 1))); };
        if (name == "bomb") return qbtest::inflatingPng(kBombInflated);
        // Distinct files of the same picture: bytes after the end that no decoder reads.
        if (name.rfind("bomb_", 0) == 0) return get("bomb") + name;
        if (name == "scans300") return qbtest::manyScanJpeg(7744, 7744, 300);
        if (name == "scans1000") return qbtest::manyScanJpeg(7744, 7744, 1000);
        if (name == "gif4MB") return qbtest::overlongGif(4u << 20);
        if (name == "gif2MB") return qbtest::overlongGif(2u << 20);
        if (name == "photo45MP") return qbtest::photoJpeg(8256, 5504, true, 45);
        if (name == "photo48MP") return qbtest::photoJpeg(8000, 6000, true, 48);
        if (name == "gif6000x5600") return patternGif(6000, 5600);
        if (name == "gif6500x6000") return patternGif(6500, 6000);
        if (name == "gif7000x7000") return patternGif(7000, 7000);
        if (name == "interlaced3000_rgba") return gradientPng(3000, 3000, 6, 8);
        if (name == "interlaced3500_rgb") return gradientPng(3500, 3500, 2, 8);
        if (name == "interlaced2500_rgba16") return gradientPng(2500, 2500, 6, 16);
        if (name == "long2x131070") return qbtest::solidPng(2, 131070, 90, 140, 200);
        if (name == "long1000x40000") return gradientRows(1000, 40000);
        if (name == "camera61MP") return qbtest::photoJpeg(9568, 6376, false, 61);
        if (name == "camera61MP_progressive") return qbtest::photoJpeg(9568, 6376, true, 61);
        if (name == "camera108MP") return qbtest::photoJpeg(12000, 9000, false, 108);
        if (name.rfind("phone_", 0) == 0) return qbtest::photoJpeg(4032, 3024, false, number());
        if (name.rfind("photo1980_", 0) == 0) return qbtest::photoJpeg(1980, 1320, false, 1000 + number());
        throw std::invalid_argument("no picture " + name);
    }

    std::recursive_mutex mutex_;  // a distinct copy is made from the picture it copies
    std::map<std::string, std::string> made_;
};

// The loopback site of every picture, and the pages that name them.
class Site {
public:
    Site() {
        http_.server().Get(R"(/page/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto at = static_cast<std::size_t>(std::stoul(req.matches[1]));
            if (at >= pages_.size()) {
                res.status = 404;
                return;
            }
            res.set_content(pages_[at], "text/html; charset=utf-8");
        });
        http_.server().Get(R"(/pic/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            res.set_content(pictures_.get(name), Pictures::typeOf(name));
        });
        http_.start();
    }

    Pictures& pictures() { return pictures_; }
    std::string pictureUrl(const std::string& name) const { return http_.url("/pic/" + name); }
    // The page of the pictures by name, made before any run so that the runs time none of it.
    std::string addPage(const std::vector<std::string>& names) {
        std::vector<std::string> sources;
        for (const std::string& name : names) {
            pictures_.get(name);
            sources.push_back(pictureUrl(name));
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        pages_.push_back(qbtest::picturePage(sources));
        return http_.url("/page/" + std::to_string(pages_.size() - 1));
    }
    std::string page(const std::string& url) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return pages_.at(std::stoul(url.substr(url.rfind('/') + 1)));
    }

private:
    Pictures pictures_;
    std::mutex mutex_;
    std::vector<std::string> pages_;
    qbtest::LoopbackHttpServer http_;
};

Site& site() {
    static Site instance;
    return instance;
}

struct Measured {
    qbtest::ProgramRun run;
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMB = 0;
    int leftover = 0;
    bool killedForMemory = false;
};

// Runs the program (with the arguments after its path) and measures it with all it starts.
// onStart gets the program's id.
Measured measured(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const qbtest::TempDir& work,
                  const std::function<void(int)>& onStart = {}) {
    static const bool reaper = qbtest::becomeChildSubreaper();
    (void)reaper;
    Measured m;
    qbtest::TreeWatch watch(kKillAboveKib);
    const auto start = std::chrono::steady_clock::now();
    m.run = qbtest::runProgram(program, args, env, work.str(), 600000, false, onStart);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const qbtest::Leftovers left = qbtest::endLeftovers(500ms);
    watch.stop();
    m.cpuSeconds = m.run.cpuSeconds + left.cpuSeconds;
    m.peakMB = static_cast<double>(watch.peakKib()) / 1024.0;
    m.leftover = left.alive;
    m.killedForMemory = watch.killedForMemory();
    return m;
}

struct Bounds {
    double cpuSeconds = 15.0;
    double peakMB = 1536.0;
    bool keepAll = false;
};

void report(benchmark::State& state, const Measured& m, int pictures, const Bounds& bounds) {
    const int kept = qbtest::imagesLoaded(m.run.out);
    state.counters["seconds"] = m.seconds;
    state.counters["cpuSeconds"] = m.cpuSeconds;
    state.counters["peakMB"] = m.peakMB;
    state.counters["kept"] = kept;
    state.counters["pictures"] = pictures;
    state.counters["leftover"] = m.leftover;
    std::string missed;
    if (m.killedForMemory) missed += " killed past 3.5 GB;";
    else if (m.run.code != 0) missed += " ended with " + std::to_string(m.run.code) + ";";
    if (m.cpuSeconds > bounds.cpuSeconds) missed += " processor time past the bound;";
    if (m.peakMB > bounds.peakMB) missed += " memory past the bound;";
    if (bounds.keepAll && kept != pictures) missed += " pictures left out;";
    if (m.leftover > 0) missed += " processes left running;";
    if (missed.empty()) return;
    char figures[200];
    std::snprintf(figures, sizeof figures, " (%.1f s, %.1f s cpu, %.0f MB, kept %d of %d, %d left)", m.seconds,
                  m.cpuSeconds, m.peakMB, kept, pictures, m.leftover);
    state.SkipWithError((missed + figures + " " + m.run.err.substr(0, 300)).c_str());
}

std::map<std::string, std::string> dataEnv(const qbtest::TempDir& work) {
    return {{"QB_DATA_DIR", (work / "data").string()}};
}

// Converts the page of the named pictures, from loopback HTTP or from a saved file.
void convertPage(benchmark::State& state, const std::vector<std::string>& names, bool fromFile, Bounds bounds) {
    Site& s = site();
    const std::string url = s.addPage(names);
    qbtest::TempDir work;
    std::string input = url;
    if (fromFile) {
        input = (work / "page.html").string();
        qbtest::writeAll(input, s.page(url));
    }
    Measured m;
    for (auto _ : state)
        m = measured(qbtest::quillbeamBinary(), {"--convert", input, "--out", (work / "book.epub").string()},
                     dataEnv(work), work);
    report(state, m, static_cast<int>(names.size()), bounds);
}

std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(stem + "_" + std::to_string(i));
    return names;
}

void hostile(benchmark::State& state, std::vector<std::string> names, bool fromFile) {
    convertPage(state, names, fromFile, {});
}

void ordinary(benchmark::State& state, std::vector<std::string> names, bool fromFile, double cpuBound) {
    convertPage(state, names, fromFile, {cpuBound, 1536.0, true});
}

// A 9-page pack from a scripted wiki on loopback: a root that links eight pages, each page with
// one picture whose data inflates to 2.1 GB, every one a distinct file. A wiki's pictures come
// over https or as data: addresses, and the loopback site speaks no https: data: it is.
void bombPack(benchmark::State& state) {
    Site& s = site();
    qbtest::FakeWikiApi api;
    const std::string words =
        "<p>Boats come in at dusk and leave at dawn, when the water is calm and the wind is low.</p>";
    const auto picture = [&](int i) {
        const std::string name = "bomb_" + std::to_string(i);
        return "<figure typeof=\"mw:File/Thumb\"><a href=\"/wiki/File:B" + std::to_string(i) +
               ".png\" class=\"mw-file-description\"><img src=\"" +
               qbtest::dataUrl("image/png", s.pictures().get(name)) +
               "\" width=\"60\" height=\"40\" class=\"mw-file-element\"/></a><figcaption>Picture " +
               std::to_string(i) + ".</figcaption></figure>";
    };
    std::string links;
    std::vector<qbtest::FakeWikiApi::Link> linked;
    for (int i = 1; i < 9; ++i) {
        const std::string title = "Quay " + std::to_string(i);
        links += "<p>See <a href=\"/wiki/Quay_" + std::to_string(i) + "\" title=\"" + title + "\">" + title + "</a>.</p>";
        linked.push_back({title});
        api.addPage("en", title, "<p>A <b>quay</b> is a stone platform.</p>" + words + picture(i));
    }
    api.addPage("en", "Quay", "<p>A <b>quay</b> is a stone platform.</p>" + words + picture(0) + links, linked);
    qbtest::TempDir work;
    qbtest::writeAll(work / "data" / "settings.json",
                     R"({"packLimits": {"requestDelayMs": 0, "maxImagesPerArticle": 5}})");
    std::map<std::string, std::string> env = dataEnv(work);
    env[qb::extract::kWikiApiBaseEnv] = api.apiBase();
    Measured m;
    for (auto _ : state)
        m = measured(qbtest::quillbeamBinary(),
                     {"--pack", "Quay", "--depth", "1", "--max", "9", "--out", (work / "pack.epub").string()}, env,
                     work);
    report(state, m, 9, {});
}

// SIGINT to the program's process group once its tree has spent 1.5 s of processor time on a page
// of large photographs and an overlong GIF; stopSeconds is the time from the signal until the
// program and everything it started are gone.
void interrupted(benchmark::State& state) {
    Site& s = site();
    const std::string url = s.addPage({"photo48MP", "photo45MP", "gif4MB", "photo48MP", "photo45MP"});
    qbtest::TempDir work;
    std::atomic<bool> signalled{false};
    std::chrono::steady_clock::time_point sent;
    std::thread signaller;
    Measured m;
    double stopSeconds = -1;
    for (auto _ : state) {
        // setsid puts the program in a process group of its own, as a terminal's job is.
        m = measured("setsid", {qbtest::quillbeamBinary(), "--convert", url, "--out", (work / "book.epub").string()},
                     dataEnv(work), work, [&](int pid) {
                         signaller = std::thread([&signalled, &sent, pid] {
                             const int self = static_cast<int>(::getpid());
                             const auto deadline = std::chrono::steady_clock::now() + 120s;
                             double cpu = 0;
                             while (cpu < 1.5 && std::chrono::steady_clock::now() < deadline && ::kill(pid, 0) == 0) {
                                 std::this_thread::sleep_for(2ms);
                                 cpu = 0;
                                 for (const qbtest::TreeProcess& p : qbtest::processesBelow(self)) cpu += p.cpuSeconds;
                             }
                             sent = std::chrono::steady_clock::now();
                             signalled = ::kill(-pid, SIGINT) == 0;
                         });
                     });
        if (signaller.joinable()) signaller.join();
    }
    if (signalled) stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    state.counters["stopSeconds"] = stopSeconds;
    state.counters["cpuSeconds"] = m.cpuSeconds;
    state.counters["peakMB"] = m.peakMB;
    state.counters["leftover"] = m.leftover;
    if (!signalled) state.SkipWithError("the program ended before the signal");
    else if (stopSeconds > 2.0 || m.leftover > 0) {
        char figures[160];
        std::snprintf(figures, sizeof figures, "slower than 2 s or processes left (%.1f s, %d left)", stopSeconds,
                      m.leftover);
        state.SkipWithError(figures);
    }
}

}  // namespace

#define QB_ROW(fn, name, ...) BENCHMARK_CAPTURE(fn, name, __VA_ARGS__)->Iterations(1)->Unit(benchmark::kSecond)

QB_ROW(hostile, png_1x1_inflating_2GB_http, {"bomb"}, false);
QB_ROW(hostile, png_1x1_inflating_2GB_file, {"bomb"}, true);
BENCHMARK(bombPack)->Name("png_1x1_inflating_2GB_pack_9_pages")->Iterations(1)->Unit(benchmark::kSecond);
QB_ROW(hostile, jpeg_7744_grey_300_scans_http, {"scans300"}, false);
QB_ROW(hostile, jpeg_7744_grey_300_scans_file, {"scans300"}, true);
QB_ROW(hostile, jpeg_7744_grey_1000_scans_http, {"scans1000"}, false);
QB_ROW(hostile, jpeg_7744_grey_1000_scans_file, {"scans1000"}, true);
QB_ROW(hostile, gif_16x16_overlong_4MB_http, {"gif4MB"}, false);
QB_ROW(hostile, gif_16x16_overlong_4MB_file, {"gif4MB"}, true);
QB_ROW(hostile, png_jpeg_gif_http, {"bomb", "scans300", "gif2MB"}, false);
QB_ROW(hostile, png_jpeg_gif_file, {"bomb", "scans300", "gif2MB"}, true);

QB_ROW(ordinary, phone_4032x3024_40_http, numbered("phone", 40), false, 4.0);
QB_ROW(ordinary, phone_4032x3024_40_file, numbered("phone", 40), true, 4.0);
QB_ROW(ordinary, photo_1980x1320_130_http, numbered("photo1980", 130), false, 6.0);
QB_ROW(ordinary, photo_1980x1320_200_http, numbered("photo1980", 200), false, 6.0);
QB_ROW(ordinary, photo_1980x1320_200_file, numbered("photo1980", 200), true, 6.0);
QB_ROW(ordinary, progressive_420_45MP_http, {"photo45MP"}, false, 15.0);
QB_ROW(ordinary, progressive_420_48MP_http, {"photo48MP"}, false, 15.0);
QB_ROW(ordinary, progressive_420_48MP_file, {"photo48MP"}, true, 15.0);

QB_ROW(ordinary, gif_6000x5600_http, {"gif6000x5600"}, false, 15.0);
QB_ROW(ordinary, gif_6500x6000_http, {"gif6500x6000"}, false, 15.0);
QB_ROW(ordinary, gif_7000x7000_http, {"gif7000x7000"}, false, 15.0);
QB_ROW(ordinary, png_interlaced_3000_rgba_http, {"interlaced3000_rgba"}, false, 15.0);
QB_ROW(ordinary, png_interlaced_3500_rgb_http, {"interlaced3500_rgb"}, false, 15.0);
QB_ROW(ordinary, png_interlaced_2500_rgba16_http, {"interlaced2500_rgba16"}, false, 15.0);
QB_ROW(ordinary, camera_61MP_baseline_http, {"camera61MP"}, false, 15.0);
QB_ROW(ordinary, camera_61MP_progressive_http, {"camera61MP_progressive"}, false, 15.0);
QB_ROW(ordinary, camera_108MP_baseline_http, {"camera108MP"}, false, 15.0);
QB_ROW(ordinary, png_long_1000x40000_http, {"long1000x40000"}, false, 15.0);
QB_ROW(ordinary, png_long_2x131070_http, {"long2x131070"}, false, 2.0);

BENCHMARK(interrupted)->Name("ctrl_c_while_decoding")->Iterations(1)->Unit(benchmark::kSecond);

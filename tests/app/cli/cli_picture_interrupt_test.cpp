// Ctrl+C while the convert command decodes the pictures of a book: a single large picture takes
// long to decode, yet the command ends by the signal at once and writes nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"
#include "support/process_tree.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The living processes the program started: its picture workers.
std::vector<int> workersOf(int pid) {
    std::vector<int> workers;
    for (const qbtest::TreeProcess& process : qbtest::processesBelow(pid))
        if (!process.ended) workers.push_back(process.pid);
    return workers;
}

// The resident memory of a process in KiB; -1 once it is gone.
long residentKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TEST(CliPictureInterrupt, CtrlCWhileLargePicturesDecodeEndsTheCommandAtOnce) {
    // Twelve pictures of 25 million pixels: small files that take a while to decode and shrink,
    // each holding a few hundred megabytes while it does, well within the bounds of a book.
    constexpr int kPictures = 12;
    const std::string picture = qbtest::solidPng(5000, 5000, 40, 90, 160);
    std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Harbour Photographs</title>"
                       "</head><body><article><h1>Harbour Photographs</h1>";
    for (int i = 0; i < 6; ++i)
        page += "<p>The harbour wakes before the town: nets are mended, boats are painted and gulls argue over the "
                "quay while the tide turns.</p>";
    for (int i = 0; i < kPictures; ++i)
        page += "<p>A view of the quay.</p><img src=\"/photo/" + std::to_string(i) + ".png\" alt=\"Quay\">";
    page += "</article></body></html>";

    std::promise<void> allServed;
    std::atomic<int> served{0};
    qbtest::LoopbackHttpServer server;  // after what its handlers use, so that it stops first
    server.server().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
    });
    server.server().Get(R"(/photo/\d+\.png)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(picture, "image/png");
        if (++served == kPictures) allServed.set_value();
    });
    server.start();

    qbtest::TempDir work;
    qbtest::TempDir data;
    std::future<std::chrono::steady_clock::time_point> interrupted;
    auto decoding = std::make_shared<std::vector<int>>();
    const qbtest::ProgramRun run = qbtest::runQuillbeam(
        {"--convert", server.url("/page"), "--out", "out.epub"}, {{"QB_DATA_DIR", data.str()}}, work.str(), 600000,
        [&](int pid) {
            interrupted = std::async(std::launch::async, [&allServed, pid, decoding] {
                if (allServed.get_future().wait_for(120s) != std::future_status::ready) return std::chrono::steady_clock::now();
                // The pictures arrived; a worker decoding one holds far more memory than its file.
                const auto giveUp = std::chrono::steady_clock::now() + 120s;
                std::vector<int> workers;
                while (residentKib(pid) >= 0 && std::chrono::steady_clock::now() < giveUp) {
                    workers = workersOf(pid);
                    if (std::any_of(workers.begin(), workers.end(), [](int w) { return residentKib(w) > 100 * 1024; }))
                        break;
                    std::this_thread::sleep_for(5ms);
                }
                *decoding = workers;
                const auto sent = std::chrono::steady_clock::now();
                ::kill(pid, SIGINT);
                return sent;
            });
        });
    const auto ended = std::chrono::steady_clock::now();
    const auto sent = interrupted.get();
    EXPECT_EQ(run.code, 128 + SIGINT) << run.out << run.err;
    EXPECT_NE(run.err.find("Error: Stopped; nothing was written.\n"), std::string::npos) << run.err;
    // Decoding what is left takes many times this, even on an idle machine.
    EXPECT_LT(ended - sent, 4s) << std::chrono::duration<double>(ended - sent).count() << " s after Ctrl+C";
    EXPECT_TRUE(fs::is_empty(work.path())) << "neither the book nor a temporary file is left";
    ASSERT_FALSE(decoding->empty()) << "no picture worker was seen decoding";
    for (int worker : *decoding)
        EXPECT_TRUE(qbtest::waitUntil([&] { return qbtest::processEnded(worker); }, 2000)) << "worker " << worker << " lives on";
}

// A program killed outright, with no chance to end its workers, leaves none running: a worker
// ends once the program is gone, even deep in decoding a picture that would take long.
TEST(CliPictureInterrupt, NoWorkerOutlivesAKilledProgram) {
    const std::string picture = qbtest::overlongGif(4u << 20);
    const std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Signals</title></head>"
                             "<body><article><h1>Signals</h1><p>A long evening of signals across the water, one lamp "
                             "after another along the quay, until the last boat came in.</p>"
                             "<img src=\"/slow.gif\" alt=\"Lamp\"></article></body></html>";
    qbtest::LoopbackHttpServer server;
    server.server().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
    });
    server.server().Get("/slow.gif", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(picture, "image/gif");
    });
    server.start();

    qbtest::TempDir work;
    qbtest::TempDir data;
    std::vector<int> workers;
    const qbtest::ProgramRun run = qbtest::runQuillbeam(
        {"--convert", server.url("/page"), "--out", "out.epub"}, {{"QB_DATA_DIR", data.str()}}, work.str(), 600000,
        [&](int pid) {
            EXPECT_TRUE(qbtest::waitUntil(
                [&] {
                    workers = workersOf(pid);
                    return !workers.empty();
                },
                120000));
            ::kill(pid, SIGKILL);
        });
    EXPECT_EQ(run.code, 128 + SIGKILL) << run.out << run.err;
    ASSERT_FALSE(workers.empty());
    for (int worker : workers)
        EXPECT_TRUE(qbtest::waitUntil([&] { return qbtest::processEnded(worker); }, 5000)) << "worker " << worker << " lives on";
}

}  // namespace

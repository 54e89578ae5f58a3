// The command line waits for pictures that come slowly but steadily, and Ctrl+C ends that wait
// at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "support/http_server.h"
#include "support/paced_http.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

// Converts a loopback page whose only picture is sent at a slow pace, and interrupts the program
// half a second after that picture was first requested. The picture handler fulfils a promise; a
// task started from the run's callback waits for it, notes the time and sends SIGINT. Once the run
// returns, the test compares that time with the end of the run, then checks the exit code, the
// message and that the work folder is empty.
TEST(CliPictureWait, CtrlCWhileAPictureComesStopsTheCommandAtOnce) {
    std::atomic<bool> stop{false};
    std::promise<void> asked;
    std::atomic<bool> first{true};
    qbtest::LoopbackHttpServer site;  // after what its handlers use, so that it stops first
    // Locals are destroyed in reverse order, so the flag handed to sendPaced is set before the
    // server's destructor runs, also when the test leaves early.
    const struct StopFirst {
        std::atomic<bool>& flag;
        ~StopFirst() { flag = true; }
    } stopFirst{stop};
    site.server().Get("/page", [&site](const httplib::Request&, httplib::Response& res) {
        std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Slow Harbour</title>"
                           "</head><body><article><h1>Slow Harbour</h1>";
        for (int i = 0; i < 6; ++i) page += "<p>The boats come home one by one as the light goes over the quay.</p>";
        page += "<img src=\"" + site.url("/slow.png") + "\" alt=\"Harbour\"></article></body></html>";
        res.set_content(page, "text/html; charset=utf-8");
    });
    // 8 MiB at 64 KiB/s: two minutes, well above any floor.
    site.server().Get("/slow.png", [&](const httplib::Request&, httplib::Response& res) {
        // A promise can be fulfilled only once and a second set_value throws, so only the first
        // request for the picture does it.
        if (first.exchange(false)) asked.set_value();
        qbtest::sendPaced(res, std::make_shared<const std::string>(8u << 20, 'x'), "image/png",
                          std::make_shared<qbtest::PacedLine>(64u << 10), stop, 4096);
    });
    site.start();
    qbtest::TempDir work;
    qbtest::TempDir data;
    // Kept outside the callback because the destructor of a future from std::async waits for its
    // task, which would hold up the callback.
    std::future<void> interrupted;
    std::chrono::steady_clock::time_point sentAt;
    const qbtest::ProgramRun run = qbtest::runQuillbeam(
        {"--convert", site.url("/page"), "--out", "out.epub"}, {{"QB_DATA_DIR", data.str()}}, work.str(), 120000,
        [&](int pid) {
            interrupted = std::async(std::launch::async, [&asked, &sentAt, pid] {
                if (asked.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the picture is on its way
                sentAt = std::chrono::steady_clock::now();
                ::kill(pid, SIGINT);
            });
        });
    // Taken before get(), so waiting for the task does not count as time the program needed.
    const auto endedAt = std::chrono::steady_clock::now();
    interrupted.get();
    EXPECT_EQ(run.code, 128 + SIGINT) << run.out << run.err;
    EXPECT_NE(run.err.find("Error: Stopped; nothing was written.\n"), std::string::npos) << run.err;
    EXPECT_LT(endedAt - sentAt, std::chrono::seconds(5));
    EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "neither the book nor a temporary file is left";
}

}  // namespace

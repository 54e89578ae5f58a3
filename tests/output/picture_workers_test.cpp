// Pictures decoded in worker processes: a hostile file costs its worker and its picture only, and
// the next picture gets a healthy worker; a stop ends the worker at once; no worker outlives its
// book; and what a worker sends back is what the steps make in this process, byte for byte.
#include "output/picture_workers.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/work_cancel.h"
#include "output/book_pictures.h"
#include "output/epaper_image.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/wait_until.h"

namespace {

using namespace qb::output::detail;
using namespace std::chrono_literals;

// The workers this test started and that live: it starts no other processes.
std::vector<int> workersOfThisProcess() {
    std::vector<int> workers;
    for (const qbtest::TreeProcess& process : qbtest::processesBelow(::getpid()))
        if (!process.ended) workers.push_back(process.pid);
    return workers;
}

double processorSeconds(int pid) {
    for (const qbtest::TreeProcess& process : qbtest::processesBelow(::getpid()))
        if (process.pid == pid) return process.cpuSeconds;
    return -1;
}

// The one worker that the book's first (ordinary) picture started, kept for the next picture.
int startedWorker(ArticleDecode& article) {
    EXPECT_TRUE(transcodePicture(qbtest::noisePng(32, 24, 1), {480, false, 85}, &article).image);
    const std::vector<int> workers = workersOfThisProcess();
    EXPECT_EQ(workers.size(), 1u);
    return workers.empty() ? -1 : workers.front();
}

// Waits until the worker has worked a while beyond what it had: it is decoding.
void waitUntilBusy(int worker) {
    const double before = processorSeconds(worker);
    EXPECT_TRUE(qbtest::waitUntil([&] { return processorSeconds(worker) >= before + 0.3; }));
}

// A file that passes its header's checks but would take its decoder far past a bound is ended at
// the bound: a PNG that says 1 x 1 and inflates to 512 MiB at its small memory limit, a GIF whose
// codes go on for a megabyte at the picture's processor time. Only that picture is left out: the
// book's next one is decoded by a healthy worker under the same limits. The PNG has the ordinary
// picture time, so that on however slow a machine its memory ends it first.
TEST(PictureWorkers, AHostileFileCostsItsWorkerAndItsPictureOnly) {
    const std::string ordinary = qbtest::noisePng(300, 200, 7);
    const struct {
        const char* what;
        std::string file;
        std::chrono::seconds time;
        ImageRefusal refusal;
        std::string text;
    } cases[] = {
        {"inflating PNG", qbtest::inflatingPng(512ull << 20), kPictureDecodeTime, ImageRefusal::decodeOutOfMemory,
         "The picture needs more memory than a picture of its size may take to decode."},
        {"endless GIF", qbtest::overlongGif(1u << 20), 1s, ImageRefusal::decodeTime,
         "The picture took too long to decode (more than 1 second of processor time)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeLimits limits;
        limits.pictureTime = c.time;
        DecodeBudget budget(limits);
        ArticleDecode article(budget);
        const TranscodeOutcome hostile = transcodePicture(c.file, {480, false, 85}, &article);
        EXPECT_FALSE(hostile.image);
        EXPECT_EQ(hostile.refusal, c.refusal);
        EXPECT_EQ(imageRefusalText(hostile.refusal, limits), c.text);
        EXPECT_LT(hostile.time, limits.pictureTime + 300ms) << "charged past the bound";
        const TranscodeOutcome next = transcodePicture(ordinary, {480, false, 85}, &article);
        ASSERT_TRUE(next.image) << imageRefusalText(next.refusal, limits);
        EXPECT_EQ(next.image->width, 300);
    }
    EXPECT_TRUE(qbtest::waitUntil([] { return workersOfThisProcess().empty(); }, 5000)) << "a worker outlived its book";
}

// A worker that dies while it decodes (here killed from outside) leaves out its picture as one
// that could not be read; the next picture is decoded.
TEST(PictureWorkers, AWorkerThatDiesLeavesOutOnlyItsPicture) {
    DecodeBudget budget;
    ArticleDecode article(budget);
    const int worker = startedWorker(article);
    ASSERT_GT(worker, 0);
    const std::string slow = qbtest::overlongGif(4u << 20);
    auto outcome = std::async(std::launch::async, [&] { return transcodePicture(slow, {480, false, 85}, &article); });
    waitUntilBusy(worker);
    ::kill(worker, SIGKILL);
    const TranscodeOutcome died = outcome.get();
    EXPECT_FALSE(died.image);
    EXPECT_EQ(died.refusal, ImageRefusal::notRead);
    EXPECT_EQ(imageRefusalText(died.refusal), "The picture could not be read: its decoder ended without an answer.");
    const TranscodeOutcome next = transcodePicture(qbtest::noisePng(64, 48, 2), {480, false, 85}, &article);
    ASSERT_TRUE(next.image) << imageRefusalText(next.refusal);
}

// A stop of the work ends the decoding at once: the worker is killed and reaped, and the caller
// hears of the stop well before the picture would have been decoded.
TEST(PictureWorkers, AStopEndsTheWorkerAtOnce) {
    std::atomic<bool> stop{false};
    const std::function<bool()> test = [&] { return stop.load(); };
    const std::string slow = qbtest::overlongGif(4u << 20);
    DecodeBudget budget;
    ArticleDecode article(budget);
    const int worker = startedWorker(article);
    ASSERT_GT(worker, 0);
    auto outcome = std::async(std::launch::async, [&] {
        const qb::WorkCancelScope scope(test);
        try {
            transcodePicture(slow, {480, false, 85}, &article);
        } catch (const qb::WorkCancelled&) {
            return std::chrono::steady_clock::now();
        }
        ADD_FAILURE() << "the decoding was not stopped";
        return std::chrono::steady_clock::now();
    });
    waitUntilBusy(worker);
    const auto asked = std::chrono::steady_clock::now();
    stop = true;
    const auto heard = outcome.get();
    EXPECT_LT(heard - asked, 2s);
    EXPECT_TRUE(qbtest::processEnded(worker)) << "the worker lives on after the stop";
}

// A worker that stops answering without using processor time (a program made to stall stands in
// for one: it says hello, takes the picture and sends nothing, or a part of its answer) holds its
// picture no longer than the idle time of one picture (three times its processor time); a stop
// ends the wait at once, also while the answer has come in part.
TEST(PictureWorkers, AWorkerThatStopsAnsweringIsEndedByTheClock) {
    const qbtest::TempDir dir;
    const std::string png = qbtest::noisePng(64, 48, 6);
    DecodeLimits limits;
    limits.pictureTime = 1s;
    limits.pictureIdleTime = 3 * limits.pictureTime;
    const struct {
        const char* what;
        const char* partAnswer;  // printf's text
        bool stop;
    } cases[] = {
        {"no answer", "", false},
        {"a part of the answer", "\\000\\001\\000\\000\\100", false},
        {"no answer, then a stop", "", true},
        {"a part of the answer, then a stop", "\\000\\001\\000\\000\\100", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path stalled = dir / ("stalled" + std::to_string(++n));
        const std::filesystem::path answered = dir / ("answered" + std::to_string(n));
        qbtest::writeAll(stalled, "#!/bin/sh\nprintf 'QBPICWK1'\nprintf '" + std::string(c.partAnswer) + "'\n: > '" +
                                      answered.string() + "'\nexec /bin/sleep 600\n");
        std::filesystem::permissions(stalled, std::filesystem::perms::owner_all);
        const qbtest::ScopedEnv program(kWorkerProgramEnv, stalled.string());
        DecodeBudget budget(limits);
        ArticleDecode article(budget);
        std::atomic<bool> stop{false};
        const std::function<bool()> test = [&] { return stop.load(); };
        const auto started = std::chrono::steady_clock::now();
        auto outcome = std::async(std::launch::async, [&]() -> std::optional<ImageRefusal> {
            const qb::WorkCancelScope scope(test);
            try {
                return transcodePicture(png, {480, false, 85}, &article).refusal;
            } catch (const qb::WorkCancelled&) {
                return std::nullopt;
            }
        });
        ASSERT_TRUE(qbtest::waitUntil([&] { return std::filesystem::exists(answered); }, 10000));
        const auto asked = std::chrono::steady_clock::now();
        stop = c.stop;
        if (outcome.wait_for(c.stop ? 2s : limits.pictureIdleTime + 3s) != std::future_status::ready) {
            ADD_FAILURE() << "the program still waits for the worker";
            for (int worker : workersOfThisProcess()) ::kill(worker, SIGKILL);
            outcome.wait();
            continue;
        }
        const std::optional<ImageRefusal> refusal = outcome.get();
        const auto ended = std::chrono::steady_clock::now();
        if (c.stop) {
            EXPECT_FALSE(refusal) << "the stop was not heard";
            EXPECT_LT(ended - asked, 1s);
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(*refusal, ImageRefusal::decodeStalled);
            EXPECT_EQ(imageRefusalText(*refusal, limits),
                      "The picture could not be read: its decoder stopped for 3 seconds without an answer.");
            EXPECT_GE(ended - started, limits.pictureIdleTime);
            EXPECT_LT(ended - started, limits.pictureIdleTime + 2s);
        }
        EXPECT_TRUE(qbtest::waitUntil([] { return workersOfThisProcess().empty(); }, 5000)) << "the worker lives on";
    }
}

// The idle time counts from the worker's last use of processor time: a worker that works longer
// than it (a machine busy with other programs only slows it) keeps its picture, and is ended once
// it then stops.
TEST(PictureWorkers, AWorkerThatKeepsWorkingOutlastsTheIdleTime) {
    const qbtest::TempDir dir;
    const std::string png = qbtest::noisePng(64, 48, 6);
    DecodeLimits limits;
    limits.pictureTime = 60s;
    limits.pictureIdleTime = 1s;
    const std::filesystem::path working = dir / "working";
    const std::filesystem::path worked = dir / "worked";
    // Seconds of counting in the shell, several times the idle time on any machine.
    qbtest::writeAll(working, "#!/bin/sh\nprintf 'QBPICWK1'\ni=0\nwhile [ $i -lt 4000000 ]; do i=$((i+1)); done\n: > '" +
                                  worked.string() + "'\nexec /bin/sleep 600\n");
    std::filesystem::permissions(working, std::filesystem::perms::owner_all);
    const qbtest::ScopedEnv program(kWorkerProgramEnv, working.string());
    DecodeBudget budget(limits);
    ArticleDecode article(budget);
    const auto started = std::chrono::steady_clock::now();
    auto outcome = std::async(std::launch::async, [&] { return transcodePicture(png, {480, false, 85}, &article).refusal; });
    ASSERT_TRUE(qbtest::waitUntil(
        [&] {
            return std::filesystem::exists(worked) || outcome.wait_for(0s) == std::future_status::ready;
        },
        120000));
    ASSERT_TRUE(std::filesystem::exists(worked)) << "the worker was ended while it worked";
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_GT(stopped - started, 2 * limits.pictureIdleTime) << "the counting was too short to show anything";
    ASSERT_EQ(outcome.wait_for(limits.pictureIdleTime + 3s), std::future_status::ready);
    const std::optional<ImageRefusal> refusal = outcome.get();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, ImageRefusal::decodeStalled);
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, limits.pictureIdleTime - 100ms);
    EXPECT_TRUE(qbtest::waitUntil([] { return workersOfThisProcess().empty(); }, 5000)) << "the worker lives on";
}

// Workers serve many pictures and end with the book that started them; pictures decoded at once
// on several threads each get a worker, and no more are kept than decode at once.
TEST(PictureWorkers, WorkersServeManyPicturesAndEndWithTheirBook) {
    std::vector<std::string> files;
    for (int i = 0; i < 24; ++i) files.push_back(qbtest::noisePng(40 + i, 30, static_cast<unsigned>(i)));
    std::vector<int> seen;
    {
        DecodeBudget budget;
        BookPictures pictures(PictureStyle{32, false, 80}, budget);
        std::vector<std::future<bool>> threads;
        for (int t = 0; t < 4; ++t)
            threads.push_back(std::async(std::launch::async, [&, t] {
                ArticleDecode article(budget);
                bool all = true;
                for (int i = t; i < 24; i += 4)
                    all = all && pictures.picture(std::to_string(i), files[static_cast<std::size_t>(i)], article, nullptr);
                return all;
            }));
        for (auto& thread : threads) EXPECT_TRUE(thread.get());
        seen = workersOfThisProcess();
        EXPECT_GE(seen.size(), 1u);
        EXPECT_LE(seen.size(), 4u);
    }
    for (int worker : seen) EXPECT_TRUE(qbtest::processEnded(worker)) << "worker " << worker << " outlived its book";
}

// What a worker sends back is what the steps make in this process: ordinary books keep their
// pictures byte for byte.
TEST(PictureWorkers, AWorkersPictureIsTheStepsPictureByteForByte) {
    const struct {
        const char* what;
        std::string file;
        int width;
        bool grey;
    } cases[] = {
        {"PNG shrunk", qbtest::noisePng(900, 600, 3), 480, false},
        {"PNG kept, grey", qbtest::noisePng(200, 100, 4), 480, true},
        {"PNG with alpha", qbtest::solidPng(700, 300, 10, 200, 30, 100), 320, false},
        {"GIF", qbtest::makeGif(64, 32, {0xFF0000, 0x00FF00}, std::vector<std::uint8_t>(64 * 32, 1)), 480, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StepsOutcome here = runPictureSteps(c.file, c.width, c.grey, 85);
        ASSERT_EQ(here.result, StepsResult::encoded);
        const auto there = transcodeJpeg(c.file, c.width, c.grey, 85);
        ASSERT_TRUE(there);
        EXPECT_EQ(there->data, here.jpeg);
        EXPECT_EQ(there->width, here.width);
        EXPECT_EQ(there->height, here.height);
    }
}

// A program that does not answer as a worker (a test program started by mistake, or another
// program) is not used: the picture is left out, and a worker's own environment starts none.
TEST(PictureWorkers, OnlyAProgramThatAnswersAsAWorkerDecodes) {
    const char* const saved = std::getenv(kWorkerProgramEnv);
    const std::string program = saved != nullptr ? saved : "";
    const std::string png = qbtest::noisePng(64, 48, 5);
    ImageRefusal refusal{};
    ::setenv(kWorkerProgramEnv, "/bin/echo", 1);
    EXPECT_FALSE(transcodeJpeg(png, 480, false, 85, nullptr, &refusal));
    EXPECT_EQ(refusal, ImageRefusal::noDecoder);
    EXPECT_EQ(imageRefusalText(refusal), "The picture could not be read: the program could not start its decoder.");
    ::setenv(kWorkerProgramEnv, program.c_str(), 1);
    EXPECT_TRUE(transcodeJpeg(png, 480, false, 85));
    ::setenv(qb::kInsideWorkerEnv, "1", 1);
    refusal = ImageRefusal::notEncoded;
    EXPECT_FALSE(transcodeJpeg(png, 480, false, 85, nullptr, &refusal));
    EXPECT_EQ(refusal, ImageRefusal::noDecoder);
    ::unsetenv(qb::kInsideWorkerEnv);
}

}  // namespace

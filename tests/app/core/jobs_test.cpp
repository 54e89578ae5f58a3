/*
 * Checks the life of a background job, from startJob through its thread to the window's side. A
 * job's thread only queues log lines and closures in shared state; pump, called on the test's
 * thread, writes the lines, runs the closures and removes finished jobs. The tests replace
 * launchThread or block a job on an atomic flag to fix the order of events, and they cover
 * failures, cancelling, waking the window and jobs that outlive the exit wait or the app.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "app/core/app.h"
#include "app/core/wake.h"
#include "app_test_support.h"
#include "net/transport_registry.h"
#include "spider/cancel.h"
#include "store/data_dir_fixture.h"

namespace {

using apptest::drain;
using apptest::logHas;
using apptest::waitFor;
using qb::app::App;
using qb::app::JobCtx;
using qb::app::JobKind;
using ::testing::ElementsAre;

class JobsTest : public storetest::DataDirTest {
protected:
    App app;
};

// The first closure is posted between the two lines, yet it sees three entries in the log: the
// start line, "one" and "two". Pump writes out the waiting lines before it runs a closure, so only
// the order within each kind is kept.
TEST_F(JobsTest, LinesComeBeforeClosuresAndBothKeepTheirOrder) {
    std::vector<std::string> seen;
    auto ctl = app.startJob(JobKind::Library, "Work", [&seen](JobCtx& ctx) {
        ctx.log("one");
        ctx.post([&seen](App& a) { seen.push_back("first, log has " + std::to_string(a.log.size())); });
        ctx.log("two");
        ctx.post([&seen](App&) { seen.push_back("second"); });
    });
    EXPECT_EQ(ctl->id, 1);
    EXPECT_EQ(app.nextJobId, 2);
    ASSERT_TRUE(waitFor(ctl->done));
    app.pump();
    EXPECT_THAT(apptest::logTexts(app), ElementsAre("Start: Work", "one", "two"));
    EXPECT_THAT(seen, ElementsAre("first, log has 3", "second"));
    EXPECT_TRUE(app.jobs.empty());
    for (const auto& line : app.log) EXPECT_EQ(line.time.size(), 8u) << line.time;
}

TEST_F(JobsTest, FailuresReachTheLogTheToastsAndTheStatusOfTheirKind) {
    struct Case {
        JobKind kind;
        std::string App::*status;  // null: no status changes
        std::string expected;
    };
    const Case cases[] = {
        {JobKind::Source, &App::sourceError, "boom"},
        {JobKind::Export, &App::exportStatus, "Export failed: boom"},
        {JobKind::Library, &App::libraryStatus, "boom"},
        {JobKind::Send, &App::libraryStatus, "boom"},
        {JobKind::Save, &App::libraryStatus, "boom"},
    };
    for (const Case& c : cases) {
        // A fresh app for each kind keeps the toast count at one and stops a status from an
        // earlier case from passing for this one.
        App a;
        a.sourceStatus = "kept";
        a.startJob(c.kind, "Job", [](JobCtx&) { throw std::runtime_error("boom"); });
        drain(a);
        EXPECT_TRUE(logHas(a, "Job failed: boom")) << static_cast<int>(c.kind);
        EXPECT_EQ(a.*(c.status), c.expected);
        ASSERT_EQ(a.toasts.size(), 1u);
        EXPECT_EQ(a.toasts[0].kind, 2);
        EXPECT_EQ(a.toasts[0].text, "boom");
        EXPECT_EQ(a.sourceStatus, "kept");
    }
    App a;
    // An int is not a std::exception, so there is no message to show: the log names an unknown
    // exception, and neither a toast nor the export status appears.
    a.startJob(JobKind::Export, "Odd", [](JobCtx&) { throw 42; });
    drain(a);
    EXPECT_TRUE(logHas(a, "Odd failed: unknown exception"));
    EXPECT_TRUE(a.toasts.empty());
    EXPECT_EQ(a.exportStatus, "");
}

TEST_F(JobsTest, SavesWriteNoStartLine) {
    app.startJob(JobKind::Save, "Save things", [](JobCtx&) {});
    app.startJob(JobKind::Test, "Test host", [](JobCtx&) {});
    drain(app);
    EXPECT_THAT(apptest::logTexts(app), ElementsAre("Start: Test host"));
}

TEST_F(JobsTest, AFinishedJobIsNotRunningBeforeItIsRemoved) {
    auto ctl = app.startJob(JobKind::Discover, "Discover", [](JobCtx&) {});
    ASSERT_TRUE(waitFor(ctl->done));
    // Nothing has pumped yet, so the finished job is still listed. Asking whether a kind is
    // running therefore has to look at the done flag and not only at the list.
    EXPECT_EQ(app.jobs.size(), 1u);
    EXPECT_FALSE(app.isJobRunning(JobKind::Discover));
}

// A job that posts its last closure and ends while the window runs an earlier closure stays
// listed until that last closure has run.
TEST_F(JobsTest, AJobDoneWhileAClosureRunsStaysListedUntilItsLastClosureRan) {
    // The launcher only stores the thread's body, so the test can run the whole job at a moment of
    // its choosing, here from inside a closure.
    std::function<void()> body;
    app.launchThread = [&body](std::function<void()> b) { body = std::move(b); };
    bool lastRan = false;
    auto ctl = app.startJob(JobKind::Library, "Late", [&lastRan](JobCtx& ctx) {
        ctx.post([&lastRan](App&) { lastRan = true; });
    });
    // The job's thread runs while the window is inside the closure before its last one.
    app.shared->post([&body](App&) { body(); });
    app.pump();
    // The body ran inside the first pump, so its closure was queued after that pump had taken its
    // batch, and the job is already done. Removing it now would drop a job whose result has not
    // been delivered; the second pump delivers it and then removes the job.
    ASSERT_TRUE(ctl->done.load());
    EXPECT_FALSE(lastRan);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0], ctl);
    app.pump();
    EXPECT_TRUE(lastRan);
    EXPECT_TRUE(app.jobs.empty());
}

TEST_F(JobsTest, CancelReachesTheJobAndItsFlagIsTheOneGivenToTheLayers) {
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> spiderSaw{false};
    auto ctl = app.startJob(JobKind::Pack, "Scan", [&](JobCtx& ctx) {
        started = true;
        // At most 4000 waits of 5 ms, about 20 seconds, so a cancel that never arrives fails the
        // test instead of hanging it.
        for (int i = 0; i < 4000 && !ctx.cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawCancel = ctx.cancelled();
        spiderSaw = qb::spider::isCancelled(ctx.cancelFlag());
    });
    EXPECT_EQ(ctl.get()->cancel.load(), false);
    EXPECT_TRUE(app.isJobRunning(JobKind::Pack));
    ASSERT_TRUE(waitFor(started));
    app.cancelAllJobs();
    app.cancelAllJobs();  // twice changes nothing
    drain(app);
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(spiderSaw);
    ctl->requestCancel();  // a finished job: nothing happens
    EXPECT_TRUE(ctl->cancel.load());
}

TEST_F(JobsTest, CancelStopsARealTransferMidway) {
    const auto drive = dir / "drive";
    std::filesystem::create_directories(drive);
    qb::DeviceProfile profile;
    profile.host = drive.string();
    profile.targetFolder = "/Books/";
    profile.method = qb::TransportMethod::folder;
    qb::OutputFile file;
    file.fileName = "book.epub";
    file.data.assign(300000, 'x');

    std::atomic<bool> uploading{false};
    std::optional<qb::TransferResult> result;
    app.startJob(JobKind::Send, "Send book", [&](JobCtx& ctx) {
        auto progress = [&](const qb::TransferProgress& p) {
            // Only the first uploading report waits. Setting the flag before the wait is what lets
            // the test's thread go on and cancel; later reports return at once.
            if (p.phase != qb::TransferPhase::uploading || uploading) return;
            uploading = true;
            // The user cancels while the transfer runs.
            for (int i = 0; i < 4000 && !ctx.cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        qb::TransferResult r = qb::net::transportFor(3).send(profile, file, progress, ctx.cancelFlag());
        // The result travels in a closure that drain runs on the test's thread, so the optional is
        // never written from the job's thread and needs no lock.
        ctx.post([&result, r](App&) { result = r; });
    });
    ASSERT_TRUE(waitFor(uploading));
    app.cancelAllJobs();
    drain(app);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    ASSERT_TRUE(result->error.has_value());
    EXPECT_EQ(result->error->kind, static_cast<int>(qb::TransferErrorKind::cancelled));
    // A cancelled transfer must not leave a file under the final name, where it would look like a
    // complete book.
    EXPECT_FALSE(std::filesystem::exists(drive / "Books" / "book.epub"));
}

TEST_F(JobsTest, AClosureThatThrowsDoesNotStopTheOthers) {
    std::vector<int> ran;
    app.startJob(JobKind::Library, "Three", [&ran](JobCtx& ctx) {
        ctx.post([](App&) { throw std::runtime_error("bad closure"); });
        // A thrown string literal is not a std::exception either, so running a closure needs a
        // catch for other types as well, or the third closure would never run.
        ctx.post([](App&) { throw "text"; });
        ctx.post([&ran](App&) { ran.push_back(3); });
    });
    drain(app);
    EXPECT_THAT(ran, ElementsAre(3));
    EXPECT_TRUE(logHas(app, "UI task error: bad closure"));
    EXPECT_TRUE(logHas(app, "UI task error: unknown exception"));
}

TEST_F(JobsTest, AThreadThatCannotStartLeavesAFailedJobNotARunningOne) {
    // Throws what std::thread throws when the system has no threads left. startJob has to settle
    // the job itself, since no thread will ever mark it done; that is why the checks below need no
    // pump.
    app.launchThread = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    bool ran = false;
    auto ctl = app.startJob(JobKind::Export, "Export EPUB", [&ran](JobCtx&) { ran = true; });
    EXPECT_TRUE(ctl->done.load());
    EXPECT_TRUE(app.jobs.empty());
    EXPECT_FALSE(app.isJobRunning(JobKind::Export));
    EXPECT_FALSE(ran);
    ASSERT_GE(app.log.size(), 2u);
    EXPECT_EQ(app.log[0].text, "Start: Export EPUB");
    // rfind with position 0 tests for a prefix. What follows it is the system's own error text,
    // which differs between platforms.
    EXPECT_EQ(app.log[1].text.rfind("Export EPUB failed: Cannot start a thread: ", 0), 0u) << app.log[1].text;
    EXPECT_EQ(app.exportStatus.rfind("Export failed: Cannot start a thread: ", 0), 0u);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].kind, 2);
    // The next job starts normally.
    app.launchThread = qb::app::launchDetachedThread;
    app.startJob(JobKind::Export, "Export HTML", [&ran](JobCtx&) { ran = true; });
    drain(app);
    EXPECT_TRUE(ran);
}

// Atomic because the job's thread counts while the test's thread reads.
std::atomic<int> wakes{0};
void countWake() { ++wakes; }

TEST_F(JobsTest, PostsWakeTheWindowOnlyWhileAHookIsInstalled) {
    qb::app::pushWakeEvent();  // nothing installed: harmless
    qb::app::setWakeHook(countWake);
    wakes = 0;
    auto ctl = app.startJob(JobKind::Library, "Wake", [](JobCtx& ctx) {
        ctx.log("line");
        ctx.post([](App&) {});
    });
    // The done flag can be seen before the wake for the job's end has been counted, so the count
    // is polled afterwards, for up to 2 seconds.
    ASSERT_TRUE(waitFor(ctl->done));
    // One for the line, one for the closure, one for the end of the job.
    for (int i = 0; i < 400 && wakes.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(wakes.load(), 3);
    // The hook is global, so it is taken out again; the second job then shows that posting without
    // one leaves the count at three.
    qb::app::setWakeHook(nullptr);
    auto later = app.startJob(JobKind::Library, "After", [](JobCtx& ctx) { ctx.log("x"); });
    ASSERT_TRUE(waitFor(later->done));
    drain(app);
    EXPECT_EQ(wakes.load(), 3);
}

TEST_F(JobsTest, ExitWaitIsBoundedAndAbandonedJobsReachNothing) {
    std::atomic<bool> release{false};
    std::atomic<bool> posted{false};
    bool closureRan = false;
    // This job ignores the cancel flag and ends only on release, so it is sure to outlast the exit
    // wait, while the quick job below ends as soon as it is cancelled.
    auto stubborn = app.startJob(JobKind::Send, "Stubborn", [&](JobCtx& ctx) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ctx.log("late line");
        ctx.post([&closureRan](App&) { closureRan = true; });
        posted = true;
    });
    bool quickSawCancel = false;
    app.startJob(JobKind::Test, "Quick", [&](JobCtx& ctx) {
        for (int i = 0; i < 4000 && !ctx.cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        quickSawCancel = ctx.cancelled();
    });
    // Cancels both jobs and waits at most the given time. The quick one has ended and left the
    // list by the return; the stubborn one is given up on but stays listed.
    app.stopJobs(0.2);
    EXPECT_TRUE(quickSawCancel);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0], stubborn);
    EXPECT_TRUE(stubborn->cancel.load());
    release = true;
    ASSERT_TRUE(waitFor(stubborn->done));
    EXPECT_TRUE(posted);
    // Whatever the abandoned job posted after the exit wait was dropped, so this pump finds
    // neither its line nor its closure.
    app.pump();
    EXPECT_FALSE(closureRan);
    EXPECT_FALSE(logHas(app, "late line"));
}

// The flag and the control block live outside the inner scope because the job still uses them
// after the app is destroyed. Its line and closure must go nowhere: a closure run now would touch
// a dead app. Reaching the done flag without a crash is the whole check.
TEST(JobsLifetime, AJobOutlivingTheAppPostsIntoNothing) {
    std::atomic<bool> release{false};
    std::shared_ptr<qb::app::JobCtl> ctl;
    {
        App app;
        ctl = app.startJob(JobKind::Images, "Slow", [&release](JobCtx& ctx) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ctx.log("after the app");
            ctx.post([](App& a) { a.sourceStatus = "must not run"; });
        });
    }
    release = true;
    ASSERT_TRUE(waitFor(ctl->done));
}

}  // namespace

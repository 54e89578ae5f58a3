/*
 * Checks the clock functions and the state an App keeps in memory: its log, its toasts and its
 * starting values. The clock tests bracket each call to clockText() with two readings of std::time
 * and accept the text of any second between them, so a tick during the call does no harm. They
 * change TZ for the whole process and call tzset() after each change, so they must not run beside
 * other code that reads local time. The App tests each build a fresh App, and log lines from a job
 * reach its log only through pump().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "app/core/app.h"
#include "app/core/clock.h"
#include "app_test_support.h"
#include "store/data_dir_fixture.h"
#include "support/temp_dir.h"

namespace {

using qb::app::App;

// Runs first in this program: nothing before it has read the clock.
TEST(Clock, MonotonicStartsNearZeroAndNeverGoesBack) {
    const double first = qb::app::monotonicSeconds();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 0.5);
    double last = first;
    for (int i = 0; i < 10000; ++i) {
        const double now = qb::app::monotonicSeconds();
        // Equal readings pass, since two calls can fall within one tick of the clock; only a step
        // back fails.
        ASSERT_GE(now, last);
        last = now;
    }
}

// Uses the _r functions, which write into the caller's own tm, so the expected text stays right
// while another thread calls localtime(). The buffer needs 9 bytes: eight characters and the
// terminator.
std::string formatted(std::time_t t, bool utc) {
    std::tm tm{};
    if (utc) gmtime_r(&t, &tm);
    else localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// The clock text equals the local time of some second around the call.
bool matchesNow(const std::string& text, std::time_t before, std::time_t after, bool utc) {
    // If the second turns from 10 to 11 during the call, both texts are tried. Should the system
    // clock be set back so that after is less than before, nothing is tried and the result is
    // false.
    for (std::time_t t = before; t <= after; ++t) {
        if (formatted(t, utc) == text) return true;
    }
    return false;
}

TEST(Clock, TextFollowsTheLocalTimeZone) {
    const qbtest::ScopedEnv utc("TZ", "UTC0");
    tzset();
    std::time_t before = std::time(nullptr);
    const std::string inUtc = qb::app::clockText();
    std::time_t after = std::time(nullptr);
    EXPECT_TRUE(matchesNow(inUtc, before, after, true)) << inUtc;
    {
        // POSIX writes the offset as what is added to local time to get UTC, so -5:30 lies east:
        // 00:00:00 UTC reads 05:30:00 here.
        const qbtest::ScopedEnv east("TZ", "<+0530>-5:30");
        tzset();
        before = std::time(nullptr);
        const std::string shifted = qb::app::clockText();
        after = std::time(nullptr);
        // The shift of 19800 seconds is added by hand and formatted as UTC, so the expected text
        // does not rest on the zone handling under test.
        EXPECT_TRUE(matchesNow(shifted, before + 5 * 3600 + 1800, after + 5 * 3600 + 1800, true)) << shifted;
    }
    tzset();
}

// Another thread's localtime() must not bleed into the log's time stamps.
TEST(Clock, TextIsRightWhileOtherThreadsUseTheCLibraryClock) {
    const qbtest::ScopedEnv utc("TZ", "UTC0");
    tzset();
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::thread other([&stop, &running] {
        // 1970-01-01 12:34:56 UTC.
        const std::time_t fixed = 12 * 3600 + 34 * 60 + 56;
        running = true;
        while (!stop) {
            volatile std::tm* tm = std::localtime(&fixed);
            (void)tm;
        }
    });
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
    // program. The wait makes the two threads overlap from the first round on.
    EXPECT_TRUE(apptest::waitFor(running));
    int wrong = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::time_t before = std::time(nullptr);
        const std::string text = qb::app::clockText();
        const std::time_t after = std::time(nullptr);
        // Misses are counted and checked after the join for the same reason.
        if (!matchesNow(text, before, after, true)) ++wrong;
    }
    stop = true;
    other.join();
    tzset();
    EXPECT_EQ(wrong, 0);
}

class StatusTest : public storetest::DataDirTest {};

TEST_F(StatusTest, TheLogKeepsTheNewest2000Lines) {
    App app;
    for (int i = 1; i <= 2000; ++i) app.log("line " + std::to_string(i));
    ASSERT_EQ(app.log.size(), 2000u);
    EXPECT_EQ(app.log.front().text, "line 1");
    app.log("line 2001");
    ASSERT_EQ(app.log.size(), 2000u);
    EXPECT_EQ(app.log.front().text, "line 2");
    EXPECT_EQ(app.log.back().text, "line 2001");

    // A burst from a job is capped line by line in one pump.
    auto ctl = app.startJob(qb::app::JobKind::Library, "Burst", [](qb::app::JobCtx& ctx) {
        for (int i = 1; i <= 2100; ++i) ctx.log("burst " + std::to_string(i));
    });
    // The job must be done before the single pump, so that all 2100 lines are there to be moved;
    // the oldest 100 of them then drop out, leaving 101 to 2100.
    ASSERT_TRUE(apptest::waitFor(ctl->done));
    app.pump();
    ASSERT_EQ(app.log.size(), 2000u);
    EXPECT_EQ(app.log.front().text, "burst 101");
    EXPECT_EQ(app.log.back().text, "burst 2100");
}

// The status bar's line is the newest one that is not quiet; quiet lines stay in the log.
TEST_F(StatusTest, TheStatusLineSkipsQuietLines) {
    App app;
    EXPECT_EQ(app.log.statusLine(), nullptr);
    app.log.quiet("UI test: action open_log");
    EXPECT_EQ(app.log.statusLine(), nullptr);
    app.log("Loaded: Harbour Notes");
    app.log.quiet("UI test: shot window.png");
    ASSERT_EQ(app.log.size(), 3u);
    EXPECT_EQ(app.log.back().text, "UI test: shot window.png");
    ASSERT_NE(app.log.statusLine(), nullptr);
    EXPECT_EQ(app.log.statusLine()->text, "Loaded: Harbour Notes");
    app.log("Saved");
    // Compares addresses: the status line is the log's own entry, not a copy.
    EXPECT_EQ(app.log.statusLine(), &app.log.back());
    // Quiet lines fill the log up to its cap like any other.
    for (std::size_t i = 0; i < qb::app::kLogCap; ++i) app.log.quiet("UI test: move 1 1");
    EXPECT_EQ(app.log.size(), qb::app::kLogCap);
    // The quiet lines have pushed out "Saved", the last line that could be shown.
    EXPECT_EQ(app.log.statusLine(), nullptr);
}

TEST_F(StatusTest, ASeventhToastPushesOutTheOldestAndIdsKeepRising) {
    App app;
    for (int i = 1; i <= 6; ++i) app.toast(i % 3, "t" + std::to_string(i));
    ASSERT_EQ(app.toasts.size(), 6u);
    EXPECT_EQ(app.toasts.front().id, 1);
    app.toast(2, "t7");
    ASSERT_EQ(app.toasts.size(), 6u);
    EXPECT_EQ(app.toasts.front().text, "t2");
    EXPECT_EQ(app.toasts.back().id, 7);
    EXPECT_EQ(app.toasts.back().kind, 2);
    app.toasts.clear();
    app.toast(0, "again");
    // Clearing the list does not reset the counter: seven ids were used, so the next is 8.
    EXPECT_EQ(app.toasts.front().id, 8);
    EXPECT_EQ(app.nextToastId, 9);
    EXPECT_LE(app.toasts.front().time, qb::app::monotonicSeconds());
}

TEST_F(StatusTest, ANewAppHasTheDocumentedDefaults) {
    App app;
    EXPECT_EQ(app.theme.name, "Marlo Dark");
    EXPECT_TRUE(app.styleDirty);
    EXPECT_TRUE(app.fontsDirty);
    EXPECT_FALSE(app.prefsDirty || app.settingsDirty || app.themeDirty || app.helperRestartPending);
    EXPECT_EQ(app.wikiLang, "en");
    EXPECT_EQ(app.sendProgress.phase, qb::TransferPhase::idle);
    EXPECT_EQ(app.sendProgress.fraction, -1.0);
    EXPECT_EQ(app.deviceForm.profile.name, "");
    EXPECT_EQ(app.deviceForm.profile.host, qb::kReaderMdnsHost);
    EXPECT_EQ(app.deviceForm.profile.method, qb::TransportMethod::crosspointHttp);
    EXPECT_EQ(app.deviceForm.profile.targetFolder, "/Books/Quillbeam/");
    EXPECT_EQ(app.deviceForm.selectedFound, -1);
    EXPECT_EQ(app.deviceForm.browserPath, "/");
    EXPECT_EQ(app.deviceForm.newFolderName, "Quillbeam");
    EXPECT_EQ(app.packWizard.wikiLanguage, "en");
    EXPECT_EQ(app.packWizard.rootLanguage, "en");
    EXPECT_EQ(app.packWizard.limits.maxArticles, 20);
    EXPECT_TRUE(app.logFollow);
    EXPECT_EQ(app.nextJobId, 1);
    EXPECT_FALSE(app.helper.running());
    EXPECT_EQ(app.settings.helperPort, 8134);
    EXPECT_EQ(app.settings.helperAllowedOrigins.size(), 3u);
    qb::app::UiPrefs defaults;
    qb::app::defaultUiPrefs(defaults);
    EXPECT_EQ(app.uiPrefs, defaults);
}

}  // namespace

/*
 * Checks how an App saves its settings, its preferences and its theme, how a save gate orders
 * competing writes, and how theme keys are resolved. A change marks a dirty flag with a time
 * stamp, tick() starts a save job once that stamp is old enough, and saveNow() and saveAtExit()
 * write what is still pending. The tests pass their own times to tick() instead of waiting, then
 * drain the jobs and read the files back from a test data folder. Jobs can also be held back, so
 * that a late write meets a newer one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "app/core/app.h"
#include "app/core/save_gate.h"
#include "app/core/settings/theme_file.h"
#include "app_test_support.h"
#include "store/data_dir_fixture.h"
#include "store/settings_store.h"

namespace {

using apptest::drain;
using apptest::logHas;
using qb::app::App;
using qb::app::JobKind;
using qb::app::Theme;

class SavingTest : public storetest::DataDirTest {
protected:
    App app;

    // Job threads are held back here until run() lets them go.
    std::vector<std::function<void()>> heldBack;
    // Must be called before the tick() that starts a job. The job still enters app.jobs and gets
    // an id, but its body only waits in heldBack, so to the App it looks like a running job.
    void holdJobs() {
        app.launchThread = [this](std::function<void()> body) { heldBack.push_back(std::move(body)); };
    }
    // Each body gets its own thread and is joined before the next one starts, so held jobs run one
    // at a time in the order they were started.
    void runHeldJobs() {
        for (auto& body : heldBack) std::thread(std::move(body)).join();
        heldBack.clear();
    }
    // Ids are handed out from 1, so the next id less one is the number started so far. Unlike
    // app.jobs.size(), it still counts jobs that have finished and been dropped.
    int jobsStarted() const { return app.nextJobId - 1; }
};

TEST_F(SavingTest, SettingsAreSavedOnceAfterTheQuietPeriodOfTheLastChange) {
    // Time stamps are set by hand after each mark so the arithmetic at the limit is exact.
    app.settings.helperPort = 9001;
    app.markSettingsDirty(false);
    EXPECT_EQ(app.settingsRevision, 1);
    app.settingsDirtyAt = 0.0;
    app.tick(0.4);
    app.settings.helperPort = 9002;
    app.markSettingsDirty(false);
    EXPECT_EQ(app.settingsRevision, 2);
    app.settingsDirtyAt = 0.4;
    // The quiet period is 0.6 s from the last change. At 0.99 the second change is 0.59 s old, so
    // nothing starts, although the first change at 0.0 is long past the limit. At 1.0 the age is
    // 0.6 s and the save begins.
    app.tick(0.99);
    EXPECT_EQ(jobsStarted(), 0);
    EXPECT_TRUE(app.settingsDirty);
    app.tick(1.0);
    EXPECT_EQ(jobsStarted(), 1);
    EXPECT_FALSE(app.settingsDirty);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Save settings");
    EXPECT_EQ(app.jobs[0]->kind, JobKind::Save);
    // The flag was cleared when the job started, so a later tick finds nothing to save.
    app.tick(5.0);
    EXPECT_EQ(jobsStarted(), 1);
    drain(app);
    EXPECT_EQ(qb::store::loadSettings().helperPort, 9002);
    EXPECT_THAT(apptest::logTexts(app), ::testing::ElementsAre("Settings saved."));
}

TEST_F(SavingTest, AChangeDuringASaveLeadsToASecondSave) {
    holdJobs();
    app.markSettingsDirty(false);
    // The mark stamped the App's own clock, so the tick is given relative to that stamp. One
    // second is beyond the 0.6 s limit.
    app.tick(app.settingsDirtyAt + 1.0);
    EXPECT_EQ(heldBack.size(), 1u);  // still running
    app.settings.helperPort = 7000;
    app.markSettingsDirty(false);
    // A running save does not hold up the next one. The first job cleared the flag at its start,
    // so the new mark sets it again and is not lost.
    app.tick(app.settingsDirtyAt + 1.0);
    EXPECT_EQ(heldBack.size(), 2u);
    runHeldJobs();
    drain(app);
    EXPECT_EQ(qb::store::loadSettings().helperPort, 7000);
}

TEST_F(SavingTest, PreferencesWaitSevenTenthsAndLeaveTheThemeFileAloneUnlessEdited) {
    app.uiPrefs.left_width = 512.0f;
    app.markPrefsDirty();
    app.prefsDirtyAt = 0.0;
    // Preferences have their own limit: an age of 0.69 s is too young and 0.7 s is enough.
    app.tick(0.69);
    EXPECT_EQ(jobsStarted(), 0);
    EXPECT_TRUE(app.prefsDirty);
    app.tick(0.7);
    EXPECT_EQ(jobsStarted(), 1);
    EXPECT_FALSE(app.prefsDirty);
    drain(app);
    EXPECT_EQ(qb::app::loadUiPrefs().left_width, 512.0f);
    EXPECT_FALSE(exists("ui_theme.json"));

    app.theme = qb::app::themeMarloTessel();
    app.theme.name = "Custom";
    // The theme has a flag of its own but no time stamp. It is written along with the preferences,
    // which is why markPrefsDirty() has to follow.
    app.themeDirty = true;
    app.markPrefsDirty();
    app.tick(app.prefsDirtyAt + 1.0);
    EXPECT_FALSE(app.themeDirty);
    drain(app);
    EXPECT_EQ(get("ui_theme.json"), qb::app::themeToJson(app.theme));
    // A successful preferences save is silent, whereas a settings save logs a line.
    EXPECT_TRUE(app.log.empty());
}

TEST_F(SavingTest, BothSavesInOneFrameStartWithThePreferences) {
    app.markSettingsDirty(false);
    app.markPrefsDirty();
    // The two marks carry slightly different stamps. Counting from the later one makes both saves
    // due in the same tick.
    app.tick(std::max(app.settingsDirtyAt, app.prefsDirtyAt) + 1.0);
    ASSERT_EQ(app.jobs.size(), 2u);
    EXPECT_EQ(app.jobs[0]->name, "Save UI prefs");
    EXPECT_EQ(app.jobs[1]->name, "Save settings");
    drain(app);
}

TEST_F(SavingTest, FailedSavesAreReported) {
    // A folder that is not empty now stands where each file belongs, so neither file can be
    // written.
    std::filesystem::create_directories(at("settings.json/x"));
    std::filesystem::create_directories(at("ui_prefs.json/x"));
    app.markSettingsDirty(false);
    app.markPrefsDirty();
    app.tick(std::max(app.settingsDirtyAt, app.prefsDirtyAt) + 1.0);
    drain(app);
    const std::string settingsPath = qb::store::settingsFile();
    EXPECT_TRUE(logHas(app, "Cannot save " + qb::app::uiPrefsPath()));
    EXPECT_TRUE(logHas(app, "Save settings failed: Could not write " + settingsPath));
    EXPECT_EQ(app.libraryStatus, "Could not write " + settingsPath);
    // Both failures are logged, but only the settings failure raises a toast.
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].kind, 2);
    // A failed save does not set the flag again, so later ticks do not retry it until something is
    // marked once more.
    EXPECT_FALSE(app.settingsDirty);

    App other;
    other.markSettingsDirty(false);
    other.markPrefsDirty();
    other.themeDirty = true;
    other.saveNow();
    // saveNow() takes the settings first and the preferences second, the reverse of the order in
    // which tick() starts its jobs.
    EXPECT_THAT(apptest::logTexts(other),
                ::testing::ElementsAre("Cannot save the settings: Could not write " + settingsPath,
                                       "Cannot save " + qb::app::uiPrefsPath()));
    EXPECT_TRUE(exists("ui_theme.json"));  // the steps after a failure still run
    EXPECT_FALSE(other.settingsDirty || other.prefsDirty || other.themeDirty);
}

TEST_F(SavingTest, SaveNowWritesWhatIsPendingAndNothingElse) {
    app.saveNow();
    EXPECT_FALSE(exists("settings.json"));
    EXPECT_FALSE(exists("ui_prefs.json"));
    EXPECT_FALSE(exists("ui_theme.json"));
    EXPECT_TRUE(app.log.empty());

    app.settings.helperPort = 4444;
    app.markSettingsDirty(false);
    app.uiPrefs.toast_seconds = 9.0f;
    app.markPrefsDirty();
    app.saveNow();
    // saveNow() writes before it returns and starts no job, so the files can be read without
    // draining.
    EXPECT_EQ(jobsStarted(), 0);
    EXPECT_EQ(qb::store::loadSettings().helperPort, 4444);
    EXPECT_EQ(qb::app::loadUiPrefs().toast_seconds, 9.0f);
    EXPECT_FALSE(exists("ui_theme.json"));
    EXPECT_TRUE(app.log.empty());
}

// The save at exit must land last even when an older save job has not written yet.
TEST_F(SavingTest, AnOlderSnapshotNeverLandsAfterTheExitSave) {
    holdJobs();
    app.settings.helperPort = 1111;
    app.markSettingsDirty(false);
    app.uiPrefs.left_width = 1111.0f;
    app.theme.name = "Older";
    app.themeDirty = true;
    app.markPrefsDirty();
    app.tick(std::max(app.settingsDirtyAt, app.prefsDirtyAt) + 1.0);
    // Two jobs cover three files, since the theme travels with the preferences.
    ASSERT_EQ(heldBack.size(), 2u);

    app.settings.helperPort = 2222;
    app.markSettingsDirty(false);
    app.uiPrefs.left_width = 2222.0f;
    app.markPrefsDirty();
    app.theme.name = "Newer";
    app.themeDirty = true;
    app.saveAtExit(0.05);  // the held jobs cannot finish in time
    // The older bodies write only now, after the exit save. Without the ticket check they would
    // put 1111 and "Older" back into the files.
    runHeldJobs();
    drain(app);

    EXPECT_EQ(qb::store::loadSettings().helperPort, 2222);
    EXPECT_EQ(qb::app::loadUiPrefs().left_width, 2222.0f);
    qb::app::Theme stored;
    ASSERT_TRUE(qb::app::loadThemeFile(stored, qb::app::customThemePath()));
    EXPECT_EQ(stored.name, "Newer");
    // A save that was skipped as outdated must not claim success in the log.
    EXPECT_FALSE(logHas(app, "Settings saved."));
}

TEST_F(SavingTest, ExitWaitsForRunningSavesAndDropsAPendingRestart) {
    app.settings.helperServerEnabled = false;
    app.markSettingsDirty(false);
    app.tick(app.settingsDirtyAt + 1.0);
    app.settings.helperPort = 3333;
    // The argument true also asks for a restart of the helper, which the exit has to drop.
    app.markSettingsDirty(true);
    app.saveAtExit();
    EXPECT_FALSE(app.isJobRunning(JobKind::Save));
    // Nothing was drained here, so saveAtExit() itself must have taken in the finished job's log
    // line.
    EXPECT_TRUE(logHas(app, "Settings saved."));
    EXPECT_FALSE(app.helperRestartPending);
    EXPECT_EQ(app.helperStatus, "");  // no restart at exit
    EXPECT_EQ(qb::store::loadSettings().helperPort, 3333);
}

TEST(SaveGate, ANewerTicketWinsWhateverTheOrderOfTheWrites) {
    struct Case {
        std::vector<int> order;      // the order in which the writers come
        std::vector<int> failing;    // writers whose write fails
        std::vector<int> written;    // writers that reach the file
    };
    // Writers are numbered by the age of their ticket. In order 1, 3, 2 the write of 2 is skipped
    // because 3 has landed. In order 2, 1 with 2 failing, 1 still writes, because only a
    // successful write outdates the older tickets.
    const Case cases[] = {
        {{1, 2, 3}, {}, {1, 2, 3}},
        {{3, 2, 1}, {}, {3}},
        {{1, 3, 2}, {}, {1, 3}},
        {{2, 1}, {2}, {1}},
        {{2, 1, 3}, {}, {2, 3}},
    };
    for (const Case& c : cases) {
        qb::app::SaveGate gate;
        std::vector<std::uint64_t> tickets;
        // All tickets are drawn before the first write, so writer w holds tickets[w - 1] whatever
        // its place in the order.
        for (std::size_t i = 0; i < c.order.size(); ++i) tickets.push_back(gate.ticket());
        std::vector<int> written;
        for (int w : c.order) {
            const bool fails = std::find(c.failing.begin(), c.failing.end(), w) != c.failing.end();
            gate.writeIfNewest(tickets[static_cast<std::size_t>(w - 1)], [&] {
                if (!fails) written.push_back(w);
                return !fails;
            });
        }
        EXPECT_EQ(written, c.written);
    }
}

TEST(SaveGate, WritersOfOneFileNeverOverlap) {
    qb::app::SaveGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> writers;
    std::vector<std::uint64_t> tickets;
    for (int i = 0; i < 8; ++i) tickets.push_back(gate.ticket());
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, t = tickets[static_cast<std::size_t>(i)]] {
            // A writer whose ticket is already outdated never enters this body, so fewer than
            // eight may run. The newest one does run, so the peak is at least 1.
            gate.writeIfNewest(t, [&] {
                const int now = ++inside;
                int seen = most.load();
                // Raises the peak without a lock. A failed exchange reloads seen, and the loop
                // ends once the peak is at least now.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                // Staying inside for a while gives the other threads time to overlap if the gate
                // let them.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --inside;
                return true;
            });
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(most.load(), 1);
}

class ThemeChoiceTest : public SavingTest {};

TEST_F(ThemeChoiceTest, KeysPickThemesAndAreStoredAsGiven) {
    Theme goodTheme = qb::app::themePaperLight();
    goodTheme.name = "From file";
    goodTheme.bg = {0.2f, 0.3f, 0.4f, 1};
    const std::string goodPath = (dir / "themes" / "mine.json").string();
    ASSERT_TRUE(qb::app::saveThemeFile(goodTheme, goodPath));
    const std::string missing = (dir / "themes" / "gone.json").string();

    struct Case {
        std::string key;
        qb::app::Theme expected;
        std::string storedKey;
        std::string logLine;
    };
    // An unknown key such as "Dark" or "" gives the dark theme silently and is stored as it came.
    // Only a file that cannot be read changes the stored key to "dark" and logs a line.
    const Case cases[] = {
        {"light", qb::app::themePaperLight(), "light", ""},
        {"marlo", qb::app::themeMarloTessel(), "marlo", ""},
        {"dark", qb::app::themeMarloDark(), "dark", ""},
        {"Dark", qb::app::themeMarloDark(), "Dark", ""},
        {"", qb::app::themeMarloDark(), "", ""},
        {"file:" + goodPath, goodTheme, "file:" + goodPath, ""},
        {"file:" + missing, qb::app::themeMarloDark(), "dark",
         "Cannot read the theme file " + missing + ". Dark theme used."},
        {"file:", qb::app::themeMarloDark(), "dark", "Cannot read the theme file . Dark theme used."},
    };
    for (const Case& c : cases) {
        App a;
        a.styleDirty = false;
        a.themeDirty = true;
        a.setThemePreset(c.key);
        EXPECT_EQ(a.theme, c.expected) << c.key;
        EXPECT_EQ(a.uiPrefs.theme_preset, c.storedKey) << c.key;
        EXPECT_TRUE(a.styleDirty);
        EXPECT_TRUE(a.prefsDirty);
        EXPECT_FALSE(a.themeDirty);  // the pending edit went to ui_theme.json first
        if (c.logLine.empty()) {
            EXPECT_TRUE(a.log.empty()) << c.key;
        } else {
            EXPECT_THAT(apptest::logTexts(a), ::testing::ElementsAre(c.logLine));
        }
    }
}

TEST_F(ThemeChoiceTest, CustomReadsUiThemeAndKeepsTheThemeWhenItIsMissing) {
    app.setThemePreset("light");
    app.setThemePreset("custom");
    // With no ui_theme.json the key still becomes "custom", but the theme in use stays and nothing
    // is logged.
    EXPECT_EQ(app.theme, qb::app::themePaperLight());
    EXPECT_EQ(app.uiPrefs.theme_preset, "custom");
    EXPECT_TRUE(app.log.empty());

    put("ui_theme.json", R"({"name": "Custom", "colors": {"amber": [0, 0, 1]}})");
    app.setThemePreset("custom");
    // Colours the file leaves out come from the dark theme, not from the light one in use, and a
    // colour of three numbers gets alpha 1.
    Theme expected = qb::app::themeMarloDark();
    expected.name = "Custom";
    expected.amber = {0, 0, 1, 1};
    EXPECT_EQ(app.theme, expected);
}

}  // namespace

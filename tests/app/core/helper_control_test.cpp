/*
 * Drives the app's helper server through its settings and checks three things together: whether
 * the server runs, the status text, and the log lines. A test changes the settings and then either
 * calls applyHelperServer at once or marks the settings dirty and lets tick or saveNow apply them.
 * The fixture points the app at a loopback port that was closed when it was picked, so a start can
 * bind it and the texts can be predicted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/app.h"
#include "app_test_support.h"
#include "store/data_dir_fixture.h"
#include "support/http_server.h"

namespace {

using apptest::logTexts;
using qb::app::App;
using ::testing::ElementsAre;

class HelperControlTest : public storetest::DataDirTest {
protected:
    App app;
    int port = qbtest::closedLoopbackPort();
    std::string where() const { return "127.0.0.1:" + std::to_string(port); }
    void SetUp() override { app.settings.helperPort = port; }
};

// No stop line is expected here, because a server that was not running has nothing to stop.
TEST_F(HelperControlTest, DisabledAndNotRunningIsOffWithoutALogLine) {
    app.settings.helperServerEnabled = false;
    app.applyHelperServer();
    EXPECT_EQ(app.helperStatus, "Helper: off");
    EXPECT_TRUE(app.log.empty());
}

// Applying while the server runs stops it and starts it again, so the three calls leave four log
// lines: on, off, on, off.
TEST_F(HelperControlTest, StartsStopsAndRestartsFromTheSettings) {
    app.applyHelperServer();
    EXPECT_EQ(app.helperStatus, "Helper: on " + where());
    EXPECT_TRUE(app.helper.running());
    EXPECT_TRUE(qbtest::loopbackPortAnswers(port));

    app.applyHelperServer();  // a restart
    EXPECT_TRUE(app.helper.running());

    app.settings.helperServerEnabled = false;
    app.applyHelperServer();
    EXPECT_EQ(app.helperStatus, "Helper: off");
    EXPECT_FALSE(app.helper.running());
    EXPECT_THAT(logTexts(app), ElementsAre("Helper server listens on " + where() + ".", "Helper server stopped.",
                                           "Helper server listens on " + where() + ".", "Helper server stopped."));
}

// Port 0 lets the system choose, so the status and the log must take the port from the running
// server and not from the settings.
TEST_F(HelperControlTest, TheStatusNamesThePortTheSystemChose) {
    app.settings.helperPort = 0;
    app.applyHelperServer();
    const int bound = app.helper.port();
    ASSERT_GT(bound, 0);
    EXPECT_EQ(app.helperStatus, "Helper: on 127.0.0.1:" + std::to_string(bound));
    EXPECT_THAT(logTexts(app), ElementsAre("Helper server listens on 127.0.0.1:" + std::to_string(bound) + "."));
    EXPECT_TRUE(qbtest::loopbackPortAnswers(bound));
}

TEST_F(HelperControlTest, APortInUseIsReportedWithTheServersOwnError) {
    // A second app holds the port for the whole test, which makes the bind of the first one fail.
    App other;
    other.settings.helperPort = port;
    other.applyHelperServer();
    ASSERT_TRUE(other.helper.running());

    app.applyHelperServer();
    EXPECT_FALSE(app.helper.running());
    const std::string error = app.helper.lastError();
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(app.helperStatus, "Helper: failed (" + error + ")");
    EXPECT_THAT(logTexts(app), ElementsAre("Helper server did not start: " + error));
}

TEST_F(HelperControlTest, OnlyASavedChangeThatAsksForItRestartsTheHelper) {
    app.applyHelperServer();
    app.log.clear();

    app.uiPrefs.discovery_timeout_ms = 4000;  // a preference of the same settings section
    app.markPrefsDirty();
    app.settings.cacheImages = false;
    app.markSettingsDirty(false);
    // The later of the two marks plus one second is past both delays, so a single tick saves the
    // preferences and the settings.
    app.tick(std::max(app.prefsDirtyAt, app.settingsDirtyAt) + 1.0);
    apptest::drain(app);
    EXPECT_THAT(logTexts(app), ElementsAre("Settings saved."));

    app.log.clear();
    app.settings.helperServerEnabled = false;
    app.markSettingsDirty(true);
    EXPECT_TRUE(app.helperRestartPending);
    // Counting from zero makes the delay exact: a tick at 0.59 is still too early, one at 0.6
    // saves and performs the restart.
    app.settingsDirtyAt = 0.0;
    app.tick(0.59);
    EXPECT_TRUE(app.helper.running());
    app.tick(0.6);
    EXPECT_FALSE(app.helperRestartPending);
    EXPECT_FALSE(app.helper.running());
    EXPECT_EQ(app.helperStatus, "Helper: off");
    apptest::drain(app);
    EXPECT_THAT(logTexts(app), ElementsAre("Helper server stopped.", "Settings saved."));
}

TEST_F(HelperControlTest, SaveNowPerformsAPendingRestart) {
    app.markSettingsDirty(true);
    app.saveNow();
    EXPECT_FALSE(app.helperRestartPending);
    EXPECT_TRUE(app.helper.running());
    EXPECT_EQ(app.helperStatus, "Helper: on " + where());
}

}  // namespace

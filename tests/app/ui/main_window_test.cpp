// The main window under Xvfb, driven like a user: scripted steps, real X input and the
// clipboard; checked by screenshots' sizes and sampled pixels and by the files it writes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/ui_session.h"

using namespace qbtest;

namespace {

// Marlo Dark, the default theme.
const Rgb kBg = rgbHex("#1B1613");
const Rgb kPanel = rgbHex("#241712");
const Rgb kMuted = rgbHex("#5C3F29");
const Rgb kAmber = rgbHex("#E07942");
const Rgb kAccent = rgbHex("#E0A773");
const Rgb kDim = rgbHex("#8A5D3D");
const Rgb kFg = rgbHex("#E6D6C4");
const Rgb kError = rgbHex("#E0564A");

// The default layout at 1440x900: menu bar 28 high, "##main" padded by the item spacing (9),
// columns 380 | 6 | preview | 6 | 300, the status bar 40 high at the bottom.
constexpr int kTop = 37;
constexpr int kStatusTop = 860;

std::unique_ptr<XvfbDisplay> display;
std::unique_ptr<UiSession> session;

nlohmann::json prefsFile() {
    const std::string text = readAll(session->dataDir() / "ui_prefs.json");
    return nlohmann::json::parse(text, nullptr, false);
}

// Waits (up to 5 s) until ui_prefs.json holds the value at the pointer.
bool prefsReach(const char* pointer, const nlohmann::json& value) {
    for (int i = 0; i < 250; ++i) {
        const nlohmann::json prefs = prefsFile();
        if (!prefs.is_discarded() && prefs.contains(nlohmann::json::json_pointer(pointer)) &&
            prefs[nlohmann::json::json_pointer(pointer)] == value)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// x positions in row y whose colour is near c.
std::vector<int> columnsOf(const PngImage& img, int y, Rgb c, int tolerance = 12) {
    std::vector<int> xs;
    for (int x = 0; x < img.width(); ++x)
        if (near(img.at(x, y), c, tolerance)) xs.push_back(x);
    return xs;
}

bool hasNear(const std::vector<int>& xs, int x, int slack = 2) {
    for (int v : xs)
        if (std::abs(v - x) <= slack) return true;
    return false;
}

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display = std::make_unique<XvfbDisplay>();
        if (display->ok()) session = std::make_unique<UiSession>(*display, UiSessionOptions{{}, {}, "main"});
    }
    static void TearDownTestSuite() {
        session.reset();
        display.reset();
    }
    void SetUp() override {
        if (!display->ok()) GTEST_SKIP() << display->why();
        ASSERT_TRUE(session->running()) << session->output();
    }
    // Columns back to their defaults and no window but the main one.
    void reset() {
        ASSERT_TRUE(session->run("click 100 14\nclick 130 50"));  // view > reset column widths
    }
};

TEST_F(MainWindow, DefaultWindowShowsMenuColumnsAndStatusBar) {
    const PngImage img = session->shot("default");
    ASSERT_EQ(img.width(), 1440) << session->output();
    ASSERT_EQ(img.height(), 900);
    // Menu bar in the panel colour with the program's name in the accent colour.
    EXPECT_TRUE(near(img.at(700, 4), kPanel)) << toString(img.at(700, 4));
    EXPECT_GT(img.count(0, 0, 160, 28, kAmber, 40), 40);
    // Column borders at the edges of 380 | 730 | 300 with 6-pixel splitters between.
    const auto borders = columnsOf(img, 400, kMuted);
    for (int x : {9, 388, 395, 1124, 1131, 1430}) EXPECT_TRUE(hasNear(borders, x)) << x;
    // Between the borders the columns are plain background.
    EXPECT_TRUE(near(img.at(200, 600), kBg));
    EXPECT_TRUE(near(img.at(760, 600), kBg));
    EXPECT_TRUE(near(img.at(1280, 600), kBg));
    // Each column's heading (accent) and its line of what will be there (dim).
    for (auto [x0, x1] : {std::pair{9, 389}, std::pair{395, 1125}, std::pair{1131, 1431}}) {
        EXPECT_GT(img.count(x0, kTop, x1, kTop + 40, kAccent, 30), 15) << x0;
        EXPECT_GT(img.count(x0, kTop + 40, x1, kTop + 120, kDim, 30), 30) << x0;
    }
    // Status bar: its top rule, "idle" and the clock.
    EXPECT_GT(img.count(0, kStatusTop, 1440, kStatusTop + 1, kMuted, 12), 1300);
    EXPECT_GT(img.distinctColours(1370, kStatusTop + 5, 1440, 900), 4);  // the clock's text
}

}  // namespace

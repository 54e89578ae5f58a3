// Starting and ending the window with stored preferences: placement, maximising, scale,
// fonts and theme, and the ways a user quits.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <array>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/stuck_fifo.h"
#include "support/ui_session.h"
#include "support/wait_until.h"

using namespace qbtest;

namespace {

std::unique_ptr<XvfbDisplay> display;

class WindowStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display = std::make_unique<XvfbDisplay>(); }
    static void TearDownTestSuite() { display.reset(); }
    void SetUp() override {
        if (!display->ok()) GTEST_SKIP() << display->why();
    }

    // A data folder holding these preferences (none when empty).
    TempDir data;
    UiSessionOptions options(const std::string& prefs, const std::string& prefix) {
        if (!prefs.empty()) writeAll(data / "ui_prefs.json", prefs);
        UiSessionOptions out;
        out.dataDir = data.path();
        out.shotPrefix = prefix;
        return out;
    }
    nlohmann::json prefs() { return nlohmann::json::parse(readAll(data / "ui_prefs.json"), nullptr, false); }

    // "Position: X,Y" and "Geometry: WxH" of the window.
    std::array<int, 4> geometry(const std::string& id, const XvfbDisplay& on) {
        const std::string out = on.tool("xdotool", {"getwindowgeometry", id}).out;
        std::array<int, 4> g{-1, -1, -1, -1};
        const auto position = out.find("Position: ");
        const auto size = out.find("Geometry: ");
        if (position != std::string::npos)
            std::sscanf(out.c_str() + position, "Position: %d,%d", &g[0], &g[1]);
        if (size != std::string::npos) std::sscanf(out.c_str() + size, "Geometry: %dx%d", &g[2], &g[3]);
        return g;
    }
};

TEST_F(WindowStart, SavedPlaceOffEveryDisplayOpensCentredAndAMoveIsSaved) {
    UiSession s(*display, options(R"({"window": {"x": 5000, "y": 5000, "w": 1000, "h": 700}})", "start"));
    const std::string id = s.windowId();
    ASSERT_FALSE(id.empty()) << s.output();
    EXPECT_EQ(geometry(id, *display), (std::array<int, 4>{460, 190, 1000, 700}));  // centred on 1920x1080
    const PngImage img = s.shot("centred-1000x700");
    EXPECT_EQ(img.width(), 1000);
    EXPECT_EQ(img.height(), 700);
    // The file is not rewritten at start: it keeps what it was given.
    EXPECT_EQ(prefs()["window"]["x"], 5000);

    // Two quick moves: the last is saved once the window has been still for 0.7 s.
    display->tool("xdotool", {"windowmove", id, "200", "150"});
    display->tool("xdotool", {"windowmove", id, "300", "200"});
    for (int i = 0; i < 200 && prefs()["window"]["x"] != 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(prefs()["window"]["x"], 300);
    EXPECT_EQ(prefs()["window"]["y"], 200);
    EXPECT_EQ(prefs()["window"]["w"], 1000);
    EXPECT_EQ(s.stop(SIGTERM), 0);
}

TEST_F(WindowStart, SavedPlaceOnADisplayIsKept) {
    UiSession s(*display, options(R"({"window": {"x": 100, "y": 50, "w": 800, "h": 600}})", "start"));
    const std::string id = s.windowId();
    ASSERT_FALSE(id.empty()) << s.output();
    EXPECT_EQ(geometry(id, *display), (std::array<int, 4>{100, 50, 800, 600}));
    // The Ctrl+Q chord typed on the X keyboard quits through the normal shutdown.
    display->tool("xdotool", {"mousemove", "--window", id, "400", "300"});
    display->tool("xdotool", {"windowfocus", "--sync", id, "key", "ctrl+q"});
    EXPECT_EQ(s.stop(0), 0) << s.output();
}

TEST_F(WindowStart, AMaximisedWindowReopensMaximisedAndKeepsItsNormalSize) {
    XvfbDisplay managed;
    ASSERT_TRUE(managed.ok()) << managed.why();
    ASSERT_TRUE(managed.startWindowManager());
    UiSession s(managed, options(R"({"window": {"x": -1, "y": -1, "w": 1000, "h": 700, "maximized": true}})", "start"));
    const PngImage img = s.shot("maximised", "move 10 300");
    EXPECT_EQ(img.width(), 1920);
    EXPECT_GT(img.height(), 1000);
    // Closing it from the window manager (Alt+F4) ends the program cleanly.
    const std::string id = s.windowId();
    managed.tool("xdotool", {"windowfocus", "--sync", id, "key", "alt+F4"});
    EXPECT_EQ(s.stop(0), 0) << s.output();
    const nlohmann::json saved = prefs();
    EXPECT_EQ(saved["window"]["maximized"], true);
    EXPECT_EQ(saved["window"]["w"], 1000);
    EXPECT_EQ(saved["window"]["h"], 700);
}

// Under a window manager the window opens where it was closed: four starts in a row, each
// closed as a user closes it (Ctrl+Q, or Alt+F4 of the manager), keep its top-left corner.
TEST_F(WindowStart, UnderAWindowManagerItOpensWhereItWasClosed) {
    XvfbDisplay managed;
    ASSERT_TRUE(managed.ok()) << managed.why();
    ASSERT_TRUE(managed.startWindowManager());
    writeAll(data / "ui_prefs.json", R"({"window": {"x": 100, "y": 50, "w": 800, "h": 600}})");
    std::vector<std::array<int, 4>> seen;
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        UiSession s(managed, options("", "start"));
        const std::string id = s.windowId();
        ASSERT_FALSE(id.empty()) << s.output();
        ASSERT_TRUE(s.run(""));  // its frames go on
        seen.push_back(geometry(id, managed));
        managed.tool("xdotool", {"windowfocus", "--sync", id, "key", start % 2 == 0 ? "ctrl+q" : "alt+F4"});
        ASSERT_EQ(s.stop(0), 0) << s.output();
        // What is stored is what the next start gives back: it stays put too.
        const nlohmann::json saved = prefs();
        EXPECT_NEAR(saved["window"].value("x", -1), 100, 2);
        EXPECT_NEAR(saved["window"].value("y", -1), 50, 2);
    }
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_NEAR(seen[i][0], seen[0][0], 2) << "start " << i + 1;
        EXPECT_NEAR(seen[i][1], seen[0][1], 2) << "start " << i + 1;
        EXPECT_EQ(seen[i][2], 800);
        EXPECT_EQ(seen[i][3], 600);
    }
    // The frame stays where it was put: its inside lies just within the saved corner.
    EXPECT_GE(seen[0][0], 100);
    EXPECT_GE(seen[0][1], 50);
    EXPECT_LT(seen[0][1], 100);
}

// The numbers of an X property of the window ("root" for the root window), as xprop prints
// them after "=".
std::vector<int> propertyNumbers(const XvfbDisplay& on, const std::string& id, const std::string& property) {
    std::vector<std::string> args = {"-id", id, property};
    if (id == "root") args = {"-root", property};
    const std::string out = on.tool("xprop", args).out;
    std::vector<int> numbers;
    const auto equals = out.find('=');
    if (equals == std::string::npos) return numbers;
    std::istringstream in(out.substr(equals + 1));
    for (std::string item; std::getline(in, item, ',');) numbers.push_back(std::atoi(item.c_str()));
    return numbers;
}

// The inside of the window as the X server has it (xdotool counts a window manager's frame
// into its position): x, y, width, height.
std::array<int, 4> insideGeometry(const XvfbDisplay& on, const std::string& id) {
    const std::string out = on.tool("xwininfo", {"-id", id}).out;
    std::array<int, 4> g{-1, -1, -1, -1};
    const char* const keys[] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
    for (int i = 0; i < 4; ++i) {
        const auto at = out.find(keys[i]);
        if (at != std::string::npos) g[i] = std::atoi(out.c_str() + at + std::strlen(keys[i]));
    }
    return g;
}

// On screens of each size under a window manager, a first start and a start with a size saved on
// a larger screen: the window's frame lies wholly in the screen's usable area, the size is kept
// where it fits and shrunk where it does not, and what is stored then is what the window is.
TEST_F(WindowStart, UnderAWindowManagerTheFrameFitsTheScreen) {
    struct Screen {
        int w, h;
    };
    const Screen screens[] = {{1366, 768}, {1280, 720}, {1440, 900}, {1920, 1080}};
    struct Start {
        const char* what;
        const char* prefs;
        int w, h;  // the size asked for
    };
    const Start starts[] = {
        {"first start", "", 1440, 900},
        {"saved on a larger screen", R"({"window": {"x": 100, "y": 50, "w": 2400, "h": 1400}})", 2400, 1400},
        // The layout grows with the scale; at 150 % it still fits a 1280 x 720 screen.
        {"first start at 150 %", R"({"font_scale": 1.5})", 1440, 900},
    };
    for (const Screen& screen : screens) {
        XvfbDisplay managed(screen.w, screen.h);
        ASSERT_TRUE(managed.ok()) << managed.why();
        ASSERT_TRUE(managed.startWindowManager());
        // The manager tells the usable area a moment after it is there.
        std::vector<int> area;
        ASSERT_TRUE(waitUntil([&] { return (area = propertyNumbers(managed, "root", "_NET_WORKAREA")).size() >= 4; }, 10000));
        for (const Start& start : starts) {
            SCOPED_TRACE(std::to_string(screen.w) + "x" + std::to_string(screen.h) + ", " + start.what);
            TempDir folder;
            if (*start.prefs) writeAll(folder / "ui_prefs.json", start.prefs);
            UiSessionOptions opts;
            opts.dataDir = folder.path();
            opts.shotPrefix = "fit-" + std::to_string(screen.w) + "x" + std::to_string(screen.h);
            UiSession s(managed, opts);
            const std::string id = s.windowId();
            ASSERT_FALSE(id.empty()) << s.output();
            ASSERT_TRUE(s.run(""));  // placed, and its frames go on
            const std::vector<int> extents = propertyNumbers(managed, id, "_NET_FRAME_EXTENTS");  // l, r, t, b
            ASSERT_EQ(extents.size(), 4u);
            const int w = std::min(start.w, area[2] - extents[0] - extents[1]);
            const int h = std::min(start.h, area[3] - extents[2] - extents[3]);
            // A window that had to shrink is stored once it has: wait for that.
            const auto stored = [&] {
                const nlohmann::json saved = nlohmann::json::parse(readAll(folder / "ui_prefs.json"), nullptr, false);
                return saved.is_object() && saved.contains("window") && saved["window"].value("w", 0) == w &&
                       saved["window"].value("h", 0) == h;
            };
            const bool shrunk = w != start.w || h != start.h;
            if (shrunk) {
                EXPECT_TRUE(waitUntil(stored, 15000));
            }
            const std::array<int, 4> g = insideGeometry(managed, id);
            EXPECT_EQ(g[2], w);
            EXPECT_EQ(g[3], h);
            const int left = g[0] - extents[0], top = g[1] - extents[2];
            const int right = g[0] + g[2] + extents[1], bottom = g[1] + g[3] + extents[3];
            EXPECT_GE(left, area[0]);
            EXPECT_GE(top, area[1]);
            EXPECT_LE(right, area[0] + area[2]);
            EXPECT_LE(bottom, area[1] + area[3]);
            if (shrunk) {
                const nlohmann::json saved = nlohmann::json::parse(readAll(folder / "ui_prefs.json"), nullptr, false);
                EXPECT_EQ(saved["window"].value("x", -1), left);
                EXPECT_EQ(saved["window"].value("y", -1), top);
            }
            s.shot(start.prefs[0] ? start.w > 2000 ? "saved-larger" : "scaled" : "first-start");
            EXPECT_EQ(s.stop(SIGTERM), 0);
        }
    }
}

TEST_F(WindowStart, TheOlderScaleFileSetsTheScaleOfAFirstStart) {
    writeAll(data / "ui_scale.txt", "1.25\n");
    UiSession s(*display, options("", "start"));
    const PngImage img = s.shot("scale-1.25", "move 700 500");
    ASSERT_FALSE(img.empty());
    // The menu bar grows from 28 to 34 pixels (a 20-pixel font and 7-pixel frame padding).
    EXPECT_TRUE(near(img.at(700, 31), rgbHex("#241712"))) << toString(img.at(700, 31));
    EXPECT_FALSE(near(img.at(700, 36), rgbHex("#241712")));
    // The first tick writes the preferences with that scale.
    for (int i = 0; i < 200 && !std::filesystem::exists(data / "ui_prefs.json"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FLOAT_EQ(prefs().value("font_scale", 0.0f), 1.25f);
    EXPECT_EQ(s.stop(SIGTERM), 0);
}

TEST_F(WindowStart, ABrokenCustomFontFallsBackAndTheLightThemeApplies) {
    writeAll(data / "broken.ttf", "OTTO but nothing of a font follows");
    const std::string prefsText =
        R"({"theme_preset": "light", "custom_font_path": ")" + (data / "broken.ttf").string() + R"("})";
    UiSession s(*display, options(prefsText, "start"));
    const PngImage img = s.shot("light-broken-font", "move 700 500");
    ASSERT_FALSE(img.empty()) << s.output();
    EXPECT_TRUE(near(img.at(760, 600), rgbHex("#F3ECE2"))) << toString(img.at(760, 600));
    // The menu bar's name in Paper Light's accent, drawn with the fallback font.
    EXPECT_GT(img.count(0, 0, 160, 28, rgbHex("#C85A1E"), 40), 40);
    EXPECT_EQ(s.stop(SIGTERM), 0);
}

// Pipes nobody writes to, named as the theme file and the font, do not hold up the start.
TEST_F(WindowStart, PipesAsThemeAndFontDoNotHoldUpTheStart) {
    StuckFifo theme(data / "theme.json"), font(data / "font.ttf");
    const std::string prefsText =
        R"({"theme_preset": "file:)" + theme.str() + R"(", "custom_font_path": ")" + font.str() + R"("})";
    UiSession s(*display, options(prefsText, "start"));
    const PngImage img = s.shot("pipe-theme-font", "move 700 500");
    ASSERT_FALSE(img.empty()) << s.output();
    EXPECT_TRUE(near(img.at(760, 600), rgbHex("#1B1613"))) << toString(img.at(760, 600));  // the dark theme
    EXPECT_FALSE(theme.readerWaited());
    EXPECT_FALSE(font.readerWaited());
    EXPECT_EQ(s.stop(SIGTERM), 0);
}

TEST_F(WindowStart, WithoutADisplayTheProgramSaysSoAndFails) {
    // SDL would otherwise fall back to drawing nowhere and the program would run unseen.
    const ProgramRun run = runQuillbeam({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QB_DATA_DIR", data.str()}}, "", 30000);
    EXPECT_EQ(run.code, 1);
    // (Wayland's client library may say something of its own first.)
    EXPECT_TRUE(run.err.starts_with("SDL_Init failed: ") || run.err.find("\nSDL_Init failed: ") != std::string::npos)
        << run.err;
}

}  // namespace

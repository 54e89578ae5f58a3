// The main window under Xvfb, driven like a user: scripted steps, real X input and the
// clipboard; checked by screenshots' sizes and sampled pixels and by the files it writes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_server.h"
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
std::unique_ptr<LoopbackHttpServer> site;

// A title long enough for its "loaded" toast to take three lines.
const std::string kLongTitle =
    "The Harbour Master's Winter Ledger of Boats, Tides, Gulls, Nets and the Lanterns on the Old Stone Quay";

std::string longTitlePage() {
    std::string words;
    for (int i = 0; i < 8; ++i) words += "The boats rest at the quay through the winter and the gulls keep watch. ";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + kLongTitle + "</title></head><body><article><h1>" +
           kLongTitle + "</h1><p>" + words + "</p><p>" + words + "</p></article></body></html>";
}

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
        site = std::make_unique<LoopbackHttpServer>();
        site->server().Get("/ledger", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(longTitlePage(), "text/html; charset=utf-8");
        });
        site->start();
        display = std::make_unique<XvfbDisplay>();
        if (display->ok()) {
            UiSessionOptions options;
            options.shotPrefix = "main";
            options.drawnTexts = true;
            session = std::make_unique<UiSession>(*display, options);
        }
    }
    static void TearDownTestSuite() {
        session.reset();
        display.reset();
        site.reset();
    }
    void SetUp() override {
        if (!display->ok()) GTEST_SKIP() << display->why();
        ASSERT_TRUE(session->running()) << session->output();
    }
    // view > reset column widths
    static constexpr const char* kResetColumns = "click 392 14\nclick 452 134";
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

TEST_F(MainWindow, SideColumnsCollapseToStripsAndComeBack) {
    // The source column's own "<" button, and the right column from the view menu.
    PngImage img = session->shot("collapsed", "click 50 61\nclick 392 14\nclick 442 75\nmove 700 500");
    ASSERT_FALSE(img.empty());
    auto borders = columnsOf(img, 400, kMuted);
    // Strips of 24: 9..33 and 1407..1431; the preview takes the rest.
    for (int x : {9, 32, 39, 1400, 1407, 1430}) EXPECT_TRUE(hasNear(borders, x)) << x;
    EXPECT_FALSE(hasNear(borders, 388, 3));
    // The strips' buttons ">" and "<" in the accent colour, their names written downwards in dim.
    EXPECT_GT(img.count(9, kTop, 33, kTop + 30, kAmber, 40), 4);
    EXPECT_GT(img.count(9, kTop + 30, 33, kTop + 180, kDim, 40), 20);
    EXPECT_TRUE(prefsReach("/left_collapsed", true));
    EXPECT_TRUE(prefsReach("/right_collapsed", true));

    // A click on the strip opens the source column again; the menu's reset opens both.
    img = session->shot("expanded", "click 20 500\nmove 700 500");
    borders = columnsOf(img, 400, kMuted);
    EXPECT_TRUE(hasNear(borders, 388));
    EXPECT_TRUE(prefsReach("/left_collapsed", false));
    img = session->shot("reset", kResetColumns);
    borders = columnsOf(img, 400, kMuted);
    EXPECT_TRUE(hasNear(borders, 1131));
    EXPECT_TRUE(prefsReach("/right_collapsed", false));
}

TEST_F(MainWindow, SplittersDragWithinLimitsAndDoubleClickRestores) {
    // Left splitter (391) dragged to 500: the source column becomes 500 - 9 - 3 = 488 wide.
    PngImage img = session->shot("dragged", "drag 391 400 500\nmove 700 500");
    EXPECT_TRUE(hasNear(columnsOf(img, 400, kMuted), 9 + 488 - 1));
    EXPECT_TRUE(prefsReach("/left_width", 488.0));
    // Dragged far right it stops where the preview keeps 320 beside the right column.
    ASSERT_TRUE(session->run("drag 500 400 1400"));
    EXPECT_TRUE(prefsReach("/left_width", 1422.0 - 332 - 300));
    // A double click on it restores 380.
    ASSERT_TRUE(session->run("double 9 400\nmove 700 500"));  // misses: the column border, not the splitter
    ASSERT_TRUE(session->run("double " + std::to_string(9 + 790 + 3) + " 400"));
    EXPECT_TRUE(prefsReach("/left_width", 380.0));
    // The right splitter (1128) dragged left to 1000: 9 + 1422 - 1000 - 3 = 428; back to automatic.
    ASSERT_TRUE(session->run("drag 1128 400 1000"));
    EXPECT_TRUE(prefsReach("/right_width", 428.0));
    img = session->shot("right-dragged", "move 700 500");
    EXPECT_TRUE(hasNear(columnsOf(img, 400, kMuted), 1431 - 428));
    ASSERT_TRUE(session->run("double 1000 400"));
    EXPECT_TRUE(prefsReach("/right_width", 0.0));
}

TEST_F(MainWindow, LogWindowFiltersCopiesAndMarksFailures) {
    // Log window at ImGui's first place (60, 60): Clear, Copy, Follow and the filter box.
    const char* filter = "click 530 116\nkey ctrl+a\nkey backspace\n";
    PngImage img = session->shot("log", "action open_log\nmove 1200 700");
    ASSERT_FALSE(img.empty());
    const int x0 = 76, y0 = 145, x1 = 760, y1 = 400;  // the lines
    EXPECT_GT(img.count(x0, y0, x1, y1, kFg, 30), 200);

    // The driver's own lines are in the log window, never in the status bar a user reads:
    // there the newest of the program's own lines stays.
    const std::vector<UiText> texts = session->texts();
    const auto holds = [&](const std::string& window, const std::string& words) {
        return std::any_of(texts.begin(), texts.end(), [&](const UiText& t) {
            return t.window.find(window) != std::string::npos && t.text.find(words) != std::string::npos;
        });
    };
    EXPECT_TRUE(holds("Log", "UI test: action open_log"));
    EXPECT_FALSE(holds("##status", "UI test: "));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const UiText& t) {
        return t.window == "##status" && t.text.size() > 10 && t.text[2] == ':' && t.text[5] == ':' &&
               t.text.compare(8, 2, "  ") == 0;
    }));

    // Only the script's own line holds the typed filter: one line is left.
    img = session->shot("log-filtered", std::string(filter) + "type zzz-only-this\nmove 1200 700");
    EXPECT_GT(img.count(x0, y0, x1, y0 + 25, kFg, 30), 50);
    EXPECT_EQ(img.count(x0, y0 + 25, x1, y1, kFg, 30), 0);

    // Copy takes every line, also the hidden ones; X's clipboard has them.
    ASSERT_TRUE(session->run("click 170 116\nmove 1200 700"));
    const std::string clip = display->clipboard();
    EXPECT_NE(clip.find("  UI test: action open_log\n"), std::string::npos) << clip;
    EXPECT_NE(clip.find("Data folder: "), std::string::npos);

    // Another program's clipboard text pasted into the filter with the X keyboard's Ctrl+V.
    ASSERT_TRUE(display->setClipboard("zzz-pasted"));
    ASSERT_TRUE(session->run(std::string(filter) + "move 1200 700"));
    const std::string id = session->windowId();
    // A quick tap: pressed and released before the window's next frame, it must still paste.
    display->tool("xdotool", {"windowfocus", "--sync", id, "key", "--delay", "0", "ctrl+v"});
    // The paste lands once the clipboard's owner has answered: then the lines it filters out go.
    const auto filtered = [](const std::vector<UiText>& texts) {
        return std::none_of(texts.begin(), texts.end(), [](const UiText& t) {
            return t.window.find("Log") != std::string::npos && t.text.find("UI test: ") != std::string::npos;
        });
    };
    EXPECT_TRUE(filtered(session->textsUntil("log-pasted-filter", filtered, 30000, "move 1200 701")));
    img = session->shot("log-pasted-filter", "move 1200 701");
    EXPECT_EQ(img.count(x0, y0, x1, y1, kFg, 30), 0);       // no line holds the pasted text
    EXPECT_GT(img.count(290, 104, 760, 128, kFg, 30), 40);  // the filter box shows it

    // A line with "rror" in it is drawn in the error colour (the filter finds only it).
    img = session->shot("log-failure", std::string(filter) + "type rror\nmove 1200 700");
    EXPECT_GT(img.count(x0, y0, x1, y0 + 25, kError, 30), 30);
    EXPECT_EQ(img.count(x0, y0, x1, y1, kFg, 30), 0);

    // Clear empties the log: the status bar shows no newest line any more; the close box.
    img = session->shot("log-cleared", "click 105 116\nclick 761 74\nmove 1200 700");
    EXPECT_LT(img.distinctColours(250, kStatusTop + 5, 1300, 900), 3);
    EXPECT_TRUE(near(img.at(300, 250), kBg));  // the window is gone
}

TEST_F(MainWindow, RealPointerAndKeysReachTheWindow) {
    const std::string id = session->windowId();
    ASSERT_FALSE(id.empty());
    // The pointer and a click through the X server: view > right column.
    ASSERT_EQ(display->tool("xdotool", {"mousemove", "--window", id, "392", "14", "click", "1"}).code, 0);
    ASSERT_TRUE(session->run(""));
    ASSERT_EQ(display->tool("xdotool", {"mousemove", "--window", id, "442", "75", "click", "1"}).code, 0);
    EXPECT_TRUE(prefsReach("/right_collapsed", true));
    // A key chord through the X server: Ctrl+[ closes the source column.
    ASSERT_EQ(display->tool("xdotool", {"mousemove", "--window", id, "700", "500"}).code, 0);
    ASSERT_EQ(display->tool("xdotool", {"windowfocus", "--sync", id, "key", "ctrl+bracketleft"}).code, 0);
    EXPECT_TRUE(prefsReach("/left_collapsed", true));
    const PngImage img = session->shot("x-input");
    EXPECT_TRUE(hasNear(columnsOf(img, 400, kMuted), 32));
    ASSERT_TRUE(session->run(kResetColumns));
    EXPECT_TRUE(prefsReach("/left_collapsed", false));
}

// A user's gesture with the real pointer and keys: 1 to 2 s after a fetch, while its "loaded"
// toast is shown, a click into the title box, End and Ctrl+V. The paste lands at the end of the
// title and the article stays; no toast takes the click, and none stays past its time.
TEST_F(MainWindow, AToastNeverTakesAClickMeantForTheTitleBoxAndLeavesInTime) {
    const std::string pasted = " (2nd edition)";
    ASSERT_TRUE(display->setClipboard(pasted));
    const std::string id = session->windowId();
    ASSERT_FALSE(id.empty());
    const auto inWindow = [](const UiText& t, const char* window) { return t.window.find(window) != std::string::npos; };
    const auto toastShown = [](const std::vector<UiText>& texts) {
        return std::any_of(texts.begin(), texts.end(), [](const UiText& t) {
            return t.window.rfind("##toast", 0) == 0 && t.text.rfind("loaded: ", 0) == 0;
        });
    };
    const auto titleIs = [&](const std::vector<UiText>& texts, const std::string& title) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const UiText& t) { return inWindow(t, "##right") && t.drawn && t.text == title; });
    };
    for (const char* after : {"1.0", "1.5", "2.0"}) {
        SCOPED_TRACE(std::string(after) + " s after the load");
        ASSERT_TRUE(session->waitToastsGone("toasts-gone", "move 760 880"));
        ASSERT_TRUE(session->run("action fetch\nmove 760 880\nkey ctrl+a\ntype " + site->url("/ledger") +
                                 "\nkey enter\nmove 760 880"));
        // The load has come when its toast shows; the click comes at the moment asked for.
        const std::vector<UiText> loaded = session->textsUntil("toast-loaded", toastShown, 30000);
        ASSERT_TRUE(toastShown(loaded));
        const auto shownAt = std::chrono::steady_clock::now();
        const auto label = std::find_if(loaded.begin(), loaded.end(),
                                        [&](const UiText& t) { return inWindow(t, "##right") && t.text == "title"; });
        ASSERT_NE(label, loaded.end());
        ASSERT_TRUE(titleIs(loaded, kLongTitle));
        const int x = static_cast<int>(label->rect[0]) - 60, y = static_cast<int>(label->centreY());
        std::this_thread::sleep_until(shownAt + std::chrono::milliseconds(static_cast<int>(std::stod(after) * 1000)));
        ASSERT_EQ(display->tool("xdotool", {"mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"})
                      .code,
                  0);
        // The toast is meant to be there when the click comes; a machine so busy that the
        // frame after the click comes past the toast's time leaves it gone, which is no fault.
        if (!toastShown(session->texts("", "toast-clicked-" + std::string(after))))
            std::printf("note: the toast had left by the frame after the click %s s after the load\n", after);
        for (const char* key : {"End", "ctrl+v"}) {
            ASSERT_EQ(display->tool("xdotool", {"windowfocus", "--sync", id, "key", "--delay", "0", key}).code, 0);
            ASSERT_TRUE(session->run(""));
        }
        // The paste lands once the clipboard's owner has answered.
        const std::vector<UiText> edited = session->textsUntil(
            "toast-pasted", [&](const std::vector<UiText>& texts) { return titleIs(texts, kLongTitle + pasted); }, 10000);
        EXPECT_TRUE(titleIs(edited, kLongTitle + pasted));
        // The article is still the fetched one, and the source column still fetches addresses.
        EXPECT_TRUE(std::any_of(edited.begin(), edited.end(), [&](const UiText& t) {
            return inWindow(t, "##text") && t.text.find("the gulls keep watch") != std::string::npos;
        }));
        EXPECT_FALSE(textsEqualTo(edited, "fetch").empty());
        EXPECT_TRUE(textsEqualTo(edited, "convert").empty());
        // The pointer stays on the title box: no toast is held by it.
        EXPECT_TRUE(session->waitToastsGone("toasts-left", "", 10000));
    }
}

// Runs last: it ends the session.
TEST_F(MainWindow, TermSignalEndsThroughTheNormalShutdown) {
    ASSERT_TRUE(session->run("action toggle_right_panel"));
    // Well before the 0.7 s save delay: the change is written by the exit itself. (How fast
    // the exit is, is measured by scripts/bench-window.sh.)
    EXPECT_EQ(session->stop(SIGTERM), 0) << session->output();
    EXPECT_EQ(prefsFile().value("right_collapsed", false), true);
    EXPECT_TRUE(std::filesystem::exists(session->dataDir() / "imgui.ini"));
    EXPECT_EQ(session->output().find("ERROR"), std::string::npos) << session->output();
}

}  // namespace

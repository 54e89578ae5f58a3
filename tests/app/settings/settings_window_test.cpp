// The Settings window of the real program under Xvfb, inside a network namespace the test
// makes (the helper server listens on that namespace's loopback). Driven by scripted input
// and real X key presses; checked by the files it writes, the helper's replies and sampled
// pixels of screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "store/settings_store.h"
#include "support/fake_programs.h"
#include "support/netns.h"
#include "support/raw_http.h"
#include "support/ui_session.h"

using namespace qbtest;
using nlohmann::json;

namespace {

std::unique_ptr<XvfbDisplay> display;
std::unique_ptr<NetnsPair> pair;
std::unique_ptr<TempDir> data;
std::unique_ptr<FakePrograms> fakes;
std::unique_ptr<UiSession> session;
std::string skipReason;

json readJson(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return nullptr;
    return json::parse(readAll(path), nullptr, false);
}

// Waits (up to 20 s) until the data folder's file satisfies the condition.
bool fileReaches(const char* name, const std::function<bool(const json&)>& pred) {
    for (int i = 0; i < 400; ++i) {
        const json doc = readJson(session->dataDir() / name);
        if (doc.is_object() && pred(doc)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// GET /status of the helper on the window's loopback, from inside its namespace: the
// status code, 0 when nothing answered.
int helperStatus(int port) {
    NamespaceChild child = runInNamespace(pair->b(), [port](int out) {
        const RawReply reply = rawHttp(port, requestHead("GET", "/status", {"Host: 127.0.0.1:" + std::to_string(port)}), "");
        writeFd(out, "status " + std::to_string(reply.status) + "\n");
        return 0;
    });
    std::string output;
    child.wait(20000, output);
    const auto at = output.find("status ");
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 7);
}

// Waits until the helper answers on the port (or, with false, until it does not).
bool helperAnswers(int port, bool answers) {
    for (int i = 0; i < 100; ++i) {
        if ((helperStatus(port) == 200) == answers) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The zenity stand-in answers every chooser with the path in $dir/answer.
void answerChooser(const std::filesystem::path& path) { writeAll(fakes->dir() / "answer", path.string()); }

// The window in the test's network namespace reaches the display through its socket file in
// /tmp/.X11-unix, which another X server on the machine may have taken over: scripted input
// and the program's own screenshots work wherever it is shown, but X key presses need it on
// this display, reached through the display's own abstract socket in the namespace the tests
// run in. The runs that take X key presses open no devices window and stay there.
void startSession(bool inTestNamespace) {
    UiSessionOptions options;
    options.shotPrefix = "settings";
    options.dataDir = data->path() / "data";
    if (inTestNamespace) options.netns = pair->b();
    session.reset();
    session = std::make_unique<UiSession>(*display, options);
}

class SettingsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skipReason = startDisplayAndNamespaces(display, pair);
        if (!skipReason.empty()) return;
        data = std::make_unique<TempDir>();
        fakes = std::make_unique<FakePrograms>();
        fakes->add("zenity", "cat \"$dir/answer\"; echo");
        startSession(true);
        session->run("action open_settings");
    }
    static void TearDownTestSuite() {
        session.reset();
        fakes.reset();
        pair.reset();
        data.reset();
        display.reset();
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: " << skipReason;
        ASSERT_TRUE(session->running()) << session->output();
    }

    // Replaces the search text.
    static std::string search(const std::string& text) {
        return std::string("click 720 151\nkey ctrl+a\nkey backspace\n") + (text.empty() ? "" : "type " + text + "\n") +
               "move 1300 880";
    }
};

// Marlo Dark, the default theme.
const Rgb kBg = rgbHex("#1B1613");
const Rgb kPanel = rgbHex("#241712");
const Rgb kAmber = rgbHex("#E07942");
const Rgb kLive = rgbHex("#6AD84A");

// Places at the default scale (the window at the centre of a 1440x900 main window). The
// search shows the one matching section first, under the search box.
constexpr const char* kHelperSwitch = "click 429 268";
constexpr const char* kHelperPort = "click 472 306\nkey ctrl+a\n";
constexpr const char* kSectionReset = "click 1000 237";  // right-aligned: both captions reach here
constexpr const char* kLowercase = "click 429 368";
constexpr const char* kPaletteNode = "click 478 588";
constexpr const char* kBackgroundRed = "double 478 619\nkey ctrl+a\n";
constexpr const char* kImport = "click 461 529";
constexpr const char* kExport = "click 563 529";
constexpr const char* kScale150 = "click 563 293";
constexpr const char* kLeftPanelBind = "click 769 663";
constexpr const char* kAway = "move 1300 880";
// With no search text and Appearance folded.
constexpr const char* kAppearanceArrow = "click 433 206";
constexpr const char* kShortcutsArrow = "click 433 244";
constexpr const char* kUnfilteredLeftPanelBind = "click 769 701";

// Helper status text in the status bar, drawn in the success colour while it runs.
int liveStatusPixels(const PngImage& img) { return img.count(0, 870, 300, 900, kLive, 30); }

TEST_F(SettingsWindow, HelperSwitchAndPortRestartItAndAResetTouchesOnlyItsSection) {
    // Switched on: it listens on the default port of the window's own loopback.
    ASSERT_TRUE(session->run(search("helper") + "\n" + kHelperSwitch + "\n" + kAway));
    ASSERT_TRUE(fileReaches("settings.json", [](const json& s) { return s.value("helperServerEnabled", false); }));
    EXPECT_TRUE(helperAnswers(8134, true));

    // A port typed and confirmed with Enter restarts it there; the status line shows it.
    ASSERT_TRUE(session->run(std::string(kHelperPort) + "type 9123\nkey enter\n" + kAway));
    ASSERT_TRUE(fileReaches("settings.json", [](const json& s) { return s.value("helperPort", 0) == 9123; }));
    EXPECT_TRUE(helperAnswers(9123, true));
    EXPECT_TRUE(helperAnswers(8134, false));
    PngImage img = session->shot("helper-9123");
    EXPECT_GT(liveStatusPixels(img), 20);

    // One click only arms the reset, a click elsewhere disarms it: a later save of another
    // section still holds the port.
    ASSERT_TRUE(session->run(std::string(kSectionReset) + "\nclick 700 650\n" + kSectionReset + "\n" + kAway));
    ASSERT_TRUE(session->run(search("lowercase") + "\n" + kLowercase + "\n" + kAway));
    ASSERT_TRUE(fileReaches("settings.json", [](const json& s) { return s["filename"].value("lowercase", false); }));
    EXPECT_EQ(readJson(session->dataDir() / "settings.json").value("helperPort", 0), 9123);
    {
        // The command line reads the window's settings through the same store.
        ScopedEnv env("QB_DATA_DIR", session->dataDir().string());
        const qb::Settings stored = qb::store::loadSettings();
        EXPECT_TRUE(stored.filename.lowercase);
        EXPECT_EQ(stored.helperPort, 9123);
        EXPECT_TRUE(stored.helperServerEnabled);
    }

    // Two clicks reset the helper's fields and nothing of the other sections.
    img = session->shot("helper-armed", search("helper") + "\n" + kSectionReset + "\n" + kAway);
    EXPECT_GT(img.count(800, 225, 1030, 250, rgbHex("#E0564A"), 30), 20);  // "click again to reset"
    ASSERT_TRUE(session->run(std::string(kSectionReset) + "\n" + kAway));
    ASSERT_TRUE(fileReaches("settings.json", [](const json& s) { return s.value("helperPort", 0) == 8134; }));
    const json settings = readJson(session->dataDir() / "settings.json");
    EXPECT_TRUE(settings.value("helperServerEnabled", false));
    EXPECT_TRUE(settings["filename"].value("lowercase", false));
    EXPECT_TRUE(helperAnswers(8134, true));

    // Switched off: nothing listens, the status line is no longer in the success colour.
    ASSERT_TRUE(session->run(std::string(kHelperSwitch) + "\n" + kAway));
    EXPECT_TRUE(helperAnswers(8134, false));
    img = session->shot("helper-off");
    EXPECT_EQ(liveStatusPixels(img), 0);
}

TEST_F(SettingsWindow, ColourEditMakesTheThemeCustomAndAnExportedThemeComesBackOnImport) {
    const std::vector<std::pair<int, int>> samples = {{200, 600}, {700, 4}, {441, 293}, {1200, 600}, {20, 880}};
    const PngImage before = session->shot("theme-before", search("theme"));
    ASSERT_FALSE(before.empty()) << session->output();
    EXPECT_TRUE(near(before.at(200, 600), kBg));

    const auto exported = data->path() / "exported.json";
    answerChooser(exported);
    ASSERT_TRUE(session->run(std::string(kExport) + "\n" + kAway));
    ASSERT_TRUE(fileReaches("../exported.json", [](const json& t) { return t.contains("colors"); }));

    // The background's red channel typed in: the theme becomes "custom" and is saved.
    PngImage edited = session->shot(
        "theme-edited", std::string(kPaletteNode) + "\n" + kBackgroundRed + "type 120\nkey enter\n" + kAway);
    ASSERT_TRUE(fileReaches("ui_prefs.json", [](const json& p) { return p.value("theme_preset", "") == "custom"; }));
    ASSERT_TRUE(fileReaches("ui_theme.json", [](const json& t) {
        return t.value("name", "") == "Custom" && std::abs(t["colors"]["bg"][0].get<double>() - 120.0 / 255) < 0.01;
    }));
    edited = session->shot("theme-edited");
    EXPECT_FALSE(near(edited.at(200, 600), kBg, 20)) << toString(edited.at(200, 600));

    // The exported file imported again: its copy in the themes folder is the theme in use,
    // and the window looks as before the edit.
    answerChooser(exported);
    ASSERT_TRUE(session->run(std::string(kImport) + "\n" + kAway));
    const std::string copy = (session->dataDir() / "themes" / "exported.json").string();
    ASSERT_TRUE(fileReaches("ui_prefs.json", [&](const json& p) { return p.value("theme_preset", "") == "file:" + copy; }));
    const PngImage after = session->shot("theme-imported");
    for (const auto& [x, y] : samples)
        EXPECT_TRUE(near(after.at(x, y), before.at(x, y), 3)) << x << "," << y << " " << toString(after.at(x, y));
}

// Rows from the top whose pixels at x keep the menu bar's colour: the bar's height.
int menuBarHeight(const PngImage& img, int x) {
    int y = 2;
    while (y < img.height() && near(img.at(x, y), kPanel, 8)) ++y;
    return y;
}

// From the first to the last row of the program's name in the menu bar (amber text).
int nameRows(const PngImage& img) {
    int first = -1, last = -1;
    for (int y = 0; y < 45; ++y) {
        if (img.count(0, y, 220, y + 1, kAmber, 40) == 0) continue;
        if (first < 0) first = y;
        last = y;
    }
    return first < 0 ? 0 : last - first + 1;
}

TEST_F(SettingsWindow, InterfaceScaleEnlargesTheText) {
    const PngImage normal = session->shot("scale-100", search("scale"));
    ASSERT_TRUE(session->run(std::string(kScale150) + "\n" + kAway));
    ASSERT_TRUE(fileReaches("ui_prefs.json", [](const json& p) { return p.value("font_scale", 0.0) == 1.5; }));
    const PngImage large = session->shot("scale-150");
    const int barNormal = menuBarHeight(normal, 1400), barLarge = menuBarHeight(large, 1400);
    EXPECT_GT(barLarge, barNormal * 13 / 10) << barNormal << " " << barLarge;
    const int textNormal = nameRows(normal), textLarge = nameRows(large);
    EXPECT_GT(textLarge, textNormal * 13 / 10) << textNormal << " " << textLarge;
    // Back to 100 %: its button has moved with the scale and the window has grown with it.
    const std::string back = session->clickOn("Settings", "100%", kAway);
    ASSERT_FALSE(back.empty());
    ASSERT_TRUE(session->run(back + "\n" + kAway));
    ASSERT_TRUE(fileReaches("ui_prefs.json", [](const json& p) { return p.value("font_scale", 0.0) == 1.0; }));
}

TEST_F(SettingsWindow, AFailedSaveShowsTheFailureUntilASaveSucceeds) {
    const Rgb error = rgbHex("#E0564A");
    const auto file = session->dataDir() / "settings.json";
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "x");  // settings.json cannot be written
    PngImage img = session->shot("save-failed", search("lowercase") + "\n" + kLowercase + "\n" + kAway);
    for (int i = 0; i < 100 && img.count(410, 780, 990, 806, error, 30) < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        img = session->shot("save-failed");
    }
    EXPECT_GT(img.count(410, 780, 990, 806, error, 30), 30);  // the footer names the failure

    // Writable again: "save" writes it at once and the footer is calm again.
    std::filesystem::remove_all(file);
    img = session->shot("save-repaired", "click 928 793\n" + std::string(kAway));
    EXPECT_EQ(img.count(410, 780, 990, 806, error, 30), 0);
    EXPECT_TRUE(readJson(file).contains("filename"));
}

TEST_F(SettingsWindow, RecordedChordRunsItsActionAndSurvivesARestart) {
    // Real X key presses need the window on this test's display for sure (see startSession).
    ASSERT_EQ(session->stop(SIGTERM), 0) << session->output();
    startSession(false);
    ASSERT_TRUE(session->running()) << session->output();
    ASSERT_TRUE(session->run("action open_settings"));
    // The bind of "source column open/closed" waits for a key, shown in the accent colour.
    PngImage img = session->shot("shortcut-capture", search("shortcut") + "\n" + kLeftPanelBind + "\n" + kAway);
    EXPECT_GT(img.count(690, 650, 850, 676, kAmber, 30), 20);
    const std::string id = session->windowId();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(display->tool("xdotool", {"windowfocus", "--sync", id, "key", "shift+F5"}).code, 0);
    const int shiftF5 = 62 | 0x20000;
    ASSERT_TRUE(fileReaches("ui_prefs.json", [&](const json& p) {
        return p["keybinds"].value("toggle_left_panel", 0) == shiftF5;
    })) << readAll(session->dataDir() / "ui_prefs.json");

    // A new run reads the chord from ui_prefs.json; the X key press runs the action.
    ASSERT_EQ(session->stop(SIGTERM), 0) << session->output();
    startSession(false);
    ASSERT_TRUE(session->running()) << session->output();
    const std::string again = session->windowId();
    ASSERT_FALSE(again.empty()) << session->running() << session->output()
                                << display->tool("xwininfo", {"-root", "-tree"}).out;
    ASSERT_EQ(display->tool("xdotool", {"windowfocus", "--sync", again, "key", "shift+F5"}).code, 0);
    EXPECT_TRUE(fileReaches("ui_prefs.json", [](const json& p) { return p.value("left_collapsed", false); }));
    ASSERT_EQ(display->tool("xdotool", {"windowfocus", "--sync", again, "key", "shift+F5"}).code, 0);
    EXPECT_TRUE(fileReaches("ui_prefs.json", [](const json& p) { return !p.value("left_collapsed", true); }));
}

// The buttons of the library window over the top of the main window.
int libraryButtonPixels(const PngImage& img) { return img.count(420, 100, 800, 130, rgbHex("#422F21"), 8); }

// A recording whose button goes out of sight ends: the shortcuts work again and the next key
// is not taken as the new chord.
TEST_F(SettingsWindow, ARecordingEndsWhenItsSectionIsCollapsed) {
    // Real X key presses need the window on this test's display (see startSession).
    ASSERT_EQ(session->stop(SIGTERM), 0) << session->output();
    startSession(false);
    ASSERT_TRUE(session->running()) << session->output();
    ASSERT_TRUE(session->run("action open_settings"));
    // Opened through the search, which then is cleared; Appearance folded away.
    ASSERT_TRUE(session->run(search("shortcut") + "\n" + search("") + "\n" + kAppearanceArrow + "\n" + kAway));
    PngImage img = session->shot("collapse-recording", std::string(kUnfilteredLeftPanelBind) + "\n" + kAway);
    ASSERT_GT(img.count(690, 688, 850, 714, kAmber, 30), 20) << "the bind waits for a key";
    const json before = readJson(session->dataDir() / "ui_prefs.json");
    ASSERT_TRUE(before.is_object());
    const int leftPanel = before["keybinds"].value("toggle_left_panel", -1);

    img = session->shot("collapse-folded", std::string(kShortcutsArrow) + "\n" + kAway);
    EXPECT_EQ(img.count(400, 250, 1030, 760, kAmber, 30), 0);
    ASSERT_EQ(libraryButtonPixels(img), 0);
    // The library's chord works again.
    const std::string id = session->windowId();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(display->tool("xdotool", {"windowfocus", "--sync", id, "key", "ctrl+b"}).code, 0);
    img = session->shotUntil("collapse-library", [](const PngImage& shot) { return libraryButtonPixels(shot) > 2000; });
    EXPECT_GT(libraryButtonPixels(img), 2000) << "the library window opened";

    // A change of the preferences is saved: the chord in the same file is still the old one.
    ASSERT_TRUE(session->run("action toggle_right_panel"));
    ASSERT_TRUE(fileReaches("ui_prefs.json", [](const json& p) { return p.value("right_collapsed", false); }));
    const json after = readJson(session->dataDir() / "ui_prefs.json");
    EXPECT_EQ(after["keybinds"].value("toggle_left_panel", -1), leftPanel) << after.dump();
    ASSERT_TRUE(session->run("action toggle_right_panel"));
}

}  // namespace

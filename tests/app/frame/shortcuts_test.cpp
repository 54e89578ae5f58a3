// Key chords and the handler of key presses.
#include <gtest/gtest.h>
#include <SDL.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/core/app.h"
#include "app/frame/shortcuts.h"
#include "app/ui/headless_imgui.h"
#include "app/ui/key_chords.h"
#include "app/ui/path_chooser.h"
#include "support/fake_programs.h"
#include "support/wait_until.h"

using namespace qb::app;

namespace {

SDL_KeyboardEvent press(SDL_Scancode code, Uint16 mod, bool repeat = false) {
    SDL_KeyboardEvent e{};
    e.type = SDL_KEYDOWN;
    e.keysym.scancode = code;
    e.keysym.mod = mod;
    e.repeat = repeat ? 1 : 0;
    return e;
}

TEST(Chords, TextNamesModifiersInOrderThenTheKey) {
    EXPECT_EQ(chordText(0), "none");
    EXPECT_EQ(chordText(65576), "Ctrl+Return");
    EXPECT_EQ(chordText(196630), "Ctrl+Shift+S");
    EXPECT_EQ(chordText(65590), "Ctrl+,");
    EXPECT_EQ(chordText(65583), "Ctrl+[");
    EXPECT_EQ(chordText(41), "Escape");
    EXPECT_EQ(chordText(kChordAlt | kChordShift | SDL_SCANCODE_F5), "Shift+Alt+F5");
    EXPECT_EQ(chordText(kChordCtrl | 500), "Ctrl+?");  // a scancode SDL has no name for
}

TEST(Chords, AMatchNeedsExactlyTheChordsModifiers) {
    const Chord ctrlS = kChordCtrl | SDL_SCANCODE_S;
    const Chord ctrlShiftS = kChordCtrl | kChordShift | SDL_SCANCODE_S;
    EXPECT_TRUE(chordMatches(press(SDL_SCANCODE_S, KMOD_LCTRL), ctrlS));
    EXPECT_TRUE(chordMatches(press(SDL_SCANCODE_S, KMOD_RCTRL | KMOD_NUM | KMOD_CAPS), ctrlS));  // locks ignored
    EXPECT_FALSE(chordMatches(press(SDL_SCANCODE_S, KMOD_LCTRL | KMOD_LSHIFT), ctrlS));
    EXPECT_FALSE(chordMatches(press(SDL_SCANCODE_S, KMOD_LCTRL), ctrlShiftS));
    EXPECT_TRUE(chordMatches(press(SDL_SCANCODE_S, KMOD_LCTRL | KMOD_RSHIFT), ctrlShiftS));
    EXPECT_FALSE(chordMatches(press(SDL_SCANCODE_D, KMOD_LCTRL), ctrlS));
    EXPECT_FALSE(chordMatches(press(SDL_SCANCODE_UNKNOWN, 0), 0));  // unbound never matches
}

class KeyHandler : public ::testing::Test {
protected:
    qbtest::HeadlessImGui imgui;
    App app;
    bool quit = false;
    bool key(SDL_Scancode code, Uint16 mod, bool textBox = false, bool repeat = false) {
        quit = false;
        return onKeyDown(app, press(code, mod, repeat), textBox, quit);
    }
};

TEST_F(KeyHandler, QuitAndTogglesRunFromTheirChords) {
    EXPECT_TRUE(key(SDL_SCANCODE_Q, KMOD_LCTRL));
    EXPECT_TRUE(quit);
    EXPECT_TRUE(key(SDL_SCANCODE_L, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_TRUE(app.logOpen);
    EXPECT_FALSE(quit);
    EXPECT_TRUE(key(SDL_SCANCODE_LEFTBRACKET, KMOD_LCTRL));
    EXPECT_TRUE(app.uiPrefs.left_collapsed);
    EXPECT_TRUE(app.prefsDirty);
    EXPECT_FALSE(key(SDL_SCANCODE_Q, KMOD_LCTRL, false, true));  // a held key's repeats
    EXPECT_FALSE(key(SDL_SCANCODE_Q, 0));
    app.uiPrefs.keybinds[14] = 0;  // quit unbound
    EXPECT_FALSE(key(SDL_SCANCODE_Q, KMOD_LCTRL));
    EXPECT_FALSE(quit);
}

// Each action's default chord, pressed as SDL reports it, runs that action.
TEST_F(KeyHandler, EveryDefaultChordRunsItsAction) {
    struct Row {
        int action;
        std::function<bool(const App&)> done;
    };
    const std::vector<Row> rows = {
        {1, [](const App& a) { return a.focusUrlBox; }},  // fetch with an empty url box
        {4, [](const App& a) { return !a.toasts.empty() && a.toasts.back().text == "Add or choose a device first."; }},
        {6, [](const App& a) { return a.libraryOpen; }},
        {7, [](const App& a) { return a.settingsOpen; }},
        {8, [](const App& a) { return a.devicesOpen; }},
        {9, [](const App& a) { return a.logOpen; }},
        {10, [](const App& a) { return a.devicePreview; }},
        {11, [](const App& a) { return a.uiPrefs.left_collapsed; }},
        {12, [](const App& a) { return a.uiPrefs.right_collapsed; }},
    };
    for (const Row& row : rows) {
        const Chord chord = keyActionDefault(row.action);
        Uint16 mod = 0;
        if (chord & kChordCtrl) mod |= KMOD_LCTRL;
        if (chord & kChordShift) mod |= KMOD_LSHIFT;
        if (chord & kChordAlt) mod |= KMOD_LALT;
        ASSERT_FALSE(row.done(app)) << keyActionName(row.action);
        EXPECT_TRUE(key(static_cast<SDL_Scancode>(chord & 0xFFFF), mod)) << keyActionName(row.action);
        EXPECT_TRUE(row.done(app)) << keyActionName(row.action);
        EXPECT_FALSE(quit);
    }
}

TEST_F(KeyHandler, ATextBoxKeepsPlainKeysAndItsEditingChords) {
    app.uiPrefs.keybinds[9] = kChordCtrl | SDL_SCANCODE_Z;                  // open_log on Ctrl+Z
    app.uiPrefs.keybinds[6] = kChordCtrl | kChordAlt | SDL_SCANCODE_Z;      // open_library on Ctrl+Alt+Z
    app.uiPrefs.keybinds[7] = kChordShift | SDL_SCANCODE_F5;                // open_settings on Shift+F5
    EXPECT_FALSE(key(SDL_SCANCODE_Z, KMOD_LCTRL, true));
    EXPECT_FALSE(app.logOpen);
    EXPECT_TRUE(key(SDL_SCANCODE_Z, KMOD_LCTRL, false));
    EXPECT_TRUE(app.logOpen);
    EXPECT_TRUE(key(SDL_SCANCODE_Z, KMOD_LCTRL | KMOD_LALT, true));  // with Alt it is not an editing key
    EXPECT_TRUE(app.libraryOpen);
    EXPECT_FALSE(key(SDL_SCANCODE_F5, KMOD_LSHIFT, true));
    EXPECT_FALSE(app.settingsOpen);
    EXPECT_FALSE(key(SDL_SCANCODE_ESCAPE, 0, true));
    EXPECT_TRUE(key(SDL_SCANCODE_Q, KMOD_LCTRL, true));  // Ctrl chords of other keys still run
    EXPECT_TRUE(quit);
}

TEST_F(KeyHandler, EscapeCancelsListedJobsWithAWarning) {
    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE, 0));
    EXPECT_TRUE(app.toasts.empty());  // nothing listed: nothing happens
    auto job = std::make_shared<JobCtl>(1, JobKind::Source, "Fetch x");
    app.jobs.push_back(job);
    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE, 0));
    EXPECT_TRUE(job->cancel.load());
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].kind, 1);
    EXPECT_EQ(app.toasts[0].text, "cancel requested for running jobs");
}

// While any popup is open, the cancel chord (Escape by default) is left to ImGui, which
// closes a plain popup with it: no job is cancelled. The rule goes with the action.
TEST_F(KeyHandler, WithAPopupOpenTheCancelChordCancelsNothing) {
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as in the window
    ImGui::GetIO().KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    enum Kind { kPlain, kModal, kInChild };
    const auto frame = [&](Kind kind, bool open, bool close = false) {
        imgui.frame([&] {
            if (kind == kInChild) ImGui::BeginChild("child", ImVec2(300, 300), true);
            if (open) ImGui::OpenPopup("popup");
            const bool shown = kind == kModal ? ImGui::BeginPopupModal("popup") : ImGui::BeginPopup("popup");
            if (shown) {
                ImGui::TextUnformatted("Clear library?");
                if (close) ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
            if (kind == kInChild) ImGui::EndChild();
        });
    };
    const auto anyPopup = [] { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); };
    struct Case {
        const char* what;
        Kind kind;
        Chord cancelChord;
        Uint16 mod;
    };
    const Case cases[] = {
        {"popup", kPlain, SDL_SCANCODE_ESCAPE, 0},
        {"modal popup", kModal, SDL_SCANCODE_ESCAPE, 0},
        {"popup of a child window", kInChild, SDL_SCANCODE_ESCAPE, 0},
        {"cancel on Ctrl+K", kPlain, kChordCtrl | SDL_SCANCODE_K, KMOD_LCTRL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.uiPrefs.keybinds[13] = c.cancelChord;
        app.toasts.clear();
        auto job = std::make_shared<JobCtl>(1, JobKind::Source, "Fetch x");
        app.jobs = {job};
        const SDL_Scancode code = static_cast<SDL_Scancode>(c.cancelChord & 0xFFFF);
        frame(c.kind, true);
        frame(c.kind, false);
        ASSERT_TRUE(anyPopup());
        EXPECT_FALSE(key(code, c.mod));
        EXPECT_FALSE(job->cancel.load());
        EXPECT_TRUE(app.toasts.empty());
        // Escape reaching ImGui closes a plain popup; a modal one waits for its buttons.
        ImGui::GetIO().KeysDown[SDL_SCANCODE_ESCAPE] = true;
        frame(c.kind, false);
        ImGui::GetIO().KeysDown[SDL_SCANCODE_ESCAPE] = false;
        frame(c.kind, false);
        EXPECT_EQ(anyPopup(), c.kind == kModal);
        if (c.kind == kModal) frame(c.kind, false, true);
        ASSERT_FALSE(anyPopup());
        // With no popup the same chord cancels.
        EXPECT_TRUE(key(code, c.mod));
        EXPECT_TRUE(job->cancel.load());
        EXPECT_EQ(app.toasts.size(), 1u);
    }
    // Escape bound to another action runs it with a popup open.
    app.uiPrefs.keybinds[13] = 0;
    app.uiPrefs.keybinds[9] = SDL_SCANCODE_ESCAPE;
    frame(kPlain, true);
    frame(kPlain, false);
    ASSERT_TRUE(anyPopup());
    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE, 0));
    EXPECT_TRUE(app.logOpen);
}

// The export chord asks for a path only while no export runs.
TEST_F(KeyHandler, ExportWaitsForTheRunningExport) {
    qbtest::FakePrograms fakes;
    fakes.add("zenity", "echo asked >> \"$dir/asked\"\nexit 1\n");
    qb::Article article;
    article.id = "a1";
    article.title = "Harbour";
    app.article = article;
    auto job = std::make_shared<JobCtl>(1, JobKind::Export, "Export EPUB");
    app.jobs.push_back(job);
    EXPECT_TRUE(key(SDL_SCANCODE_E, KMOD_LCTRL));
    EXPECT_FALSE(std::filesystem::exists(fakes.dir() / "asked"));
    app.jobs.clear();
    EXPECT_TRUE(key(SDL_SCANCODE_E, KMOD_LCTRL));
    // The chooser runs beside the frames: its end is seen by a later frame's poll.
    qb::app::Chooser& chooser = qb::app::windowChooser();
    EXPECT_TRUE(qbtest::waitUntil([&] {
        chooser.poll();
        return !chooser.busy();
    }));
    EXPECT_EQ(qbtest::readAll(fakes.dir() / "asked"), "asked\n");
}

TEST_F(KeyHandler, ExportRunsOnThePackOutputLikeTheExportButton) {
    // Nothing to export: nothing happens.
    EXPECT_TRUE(key(SDL_SCANCODE_E, KMOD_LCTRL));
    EXPECT_TRUE(app.toasts.empty());
    // The pack is the output but not built yet: the export action says so.
    app.packWizard.pack = qb::Pack{};
    app.packWizard.showPack = true;
    EXPECT_TRUE(key(SDL_SCANCODE_E, KMOD_LCTRL));
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "Build the pack first (pack tab, step 4).");
    // While an export runs the shortcut waits.
    auto job = std::make_shared<JobCtl>(1, JobKind::Export, "Export x");
    app.jobs.push_back(job);
    EXPECT_TRUE(key(SDL_SCANCODE_E, KMOD_LCTRL));
    EXPECT_EQ(app.toasts.size(), 1u);
}

TEST_F(KeyHandler, WhileRecordingNoShortcutRunsAndTheKeyBecomesTheChord) {
    Chord& chord = app.uiPrefs.keybinds[9];
    shortcutCapture().start(&chord);
    // The key that started the recording is still down: it is not taken.
    EXPECT_FALSE(key(SDL_SCANCODE_Q, KMOD_LCTRL));
    EXPECT_FALSE(quit);
    EXPECT_TRUE(shortcutCaptureActive());
    shortcutCapture().noteKeysHeld(false);
    EXPECT_FALSE(key(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT));  // a modifier alone: still recording
    EXPECT_TRUE(shortcutCaptureActive());
    EXPECT_FALSE(key(SDL_SCANCODE_Q, KMOD_LCTRL));
    EXPECT_FALSE(quit);
    EXPECT_FALSE(shortcutCaptureActive());
    EXPECT_EQ(chord, kChordCtrl | SDL_SCANCODE_Q);
    EXPECT_TRUE(shortcutCapture().takeChanged(&chord));
    // Ctrl+Q now opens the log first (earlier in the table than quit).
    EXPECT_TRUE(key(SDL_SCANCODE_Q, KMOD_LCTRL));
    EXPECT_TRUE(app.logOpen);
    EXPECT_FALSE(quit);
}

// In drawn frames: a recording whose button is not drawn, or while a text box has the
// keyboard, ends unchanged, and the chords work again.
TEST_F(KeyHandler, ARecordingEndsWithoutItsButtonOrWithATextBoxEdited) {
    Chord& chord = app.uiPrefs.keybinds[11];
    const Chord old = chord;
    char text[32] = "";
    const auto frame = [&](bool button, bool focusBox) {
        imgui.frame([&] {
            if (button) shortcutCaptureButton("toggle_left_panel", chord, 100);
            if (focusBox) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##box", text, sizeof text);
            endShortcutCaptureFrame();
        });
    };
    struct Case {
        const char* what;
        std::function<void()> hide;
        bool textBox;  // the key comes while a text box has the keyboard
    };
    const Case cases[] = {
        {"button not drawn", [&] { frame(false, false); }, false},
        {"text box focused", [&] { frame(true, true); frame(true, true); }, true},
        {"key typed into a text box", [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.libraryOpen = false;
        // A click on empty space: no text box has the keyboard.
        ImGui::GetIO().MousePos = ImVec2(700, 500);
        ImGui::GetIO().MouseDown[0] = true;
        frame(true, false);
        ImGui::GetIO().MouseDown[0] = false;
        frame(true, false);
        shortcutCapture().start(&chord);
        frame(true, false);
        frame(true, false);
        ASSERT_TRUE(shortcutCaptureActive());
        c.hide();
        EXPECT_EQ(key(SDL_SCANCODE_B, KMOD_LCTRL, c.textBox), true);  // Ctrl+B opens the library
        EXPECT_TRUE(app.libraryOpen);
        EXPECT_FALSE(shortcutCaptureActive());
        frame(true, false);
        EXPECT_EQ(chord, old);
        EXPECT_FALSE(app.prefsDirty);
    }
    shortcutCapture().stop();
}

TEST(KeyActions, NamesFindTheirActions) {
    EXPECT_EQ(keyActionByName("convert"), 0);
    EXPECT_EQ(keyActionByName("open_log"), 9);
    EXPECT_EQ(keyActionByName("quit"), 14);
    EXPECT_EQ(keyActionByName("Quit"), -1);
    EXPECT_EQ(keyActionByName(""), -1);
}

}  // namespace

/*
 * Records keyboard shortcuts and draws the table that edits them. A click on a shortcut's button
 * starts the one shared ChordCapture for that chord, key events are fed to it through
 * captureShortcutKey, and the button picks up the result when it is next drawn.
 * endShortcutCaptureFrame has to run after all windows, because it relies on the mark the button
 * leaves when it is visible.
 */
#include "app/settings/shortcut_capture.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/core/app.h"
#include "app/settings/section_frame.h"
#include "app/ui/key_chords.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

constexpr const char* kCapturing = "press a shortcut...";

// The frame in which a key press last ended a capture: the same key must not press the
// button again through keyboard navigation.
int keyEndedCaptureFrame = -10;

// Modifiers do not count, so holding Ctrl alone gives false. SDL's key scancodes begin at 4, and
// the array length it reports bounds the loop.
bool anyKeyHeld() {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (!state) return false;
    for (int scancode = 4; scancode < count && scancode < 512; ++scancode) {
        if (!isModifierScancode(scancode) && state[scancode]) return true;
    }
    return false;
}

// A pressed button or a dragged slider is an active item too, so the id must also have text input
// state.
bool textBoxActive() {
    const ImGuiID active = ImGui::GetActiveID();
    return active != 0 && ImGui::GetInputTextState(active) != nullptr;
}

}  // namespace

ChordCapture& shortcutCapture() {
    static ChordCapture capture;
    return capture;
}

bool shortcutCaptureActive() { return shortcutCapture().active(); }

void endShortcutCaptureFrame() { shortcutCapture().endFrame(textBoxActive()); }

void captureShortcutKey(const SDL_KeyboardEvent& event) {
    ChordCapture& capture = shortcutCapture();
    const Uint16 mod = event.keysym.mod;
    const bool wasActive = capture.active();
    capture.press(event.keysym.scancode, mod & KMOD_CTRL, mod & KMOD_SHIFT, mod & KMOD_ALT);
    // Comparing the state before and after shows that this key ended the recording, whether it set
    // a shortcut or cancelled.
    if (wasActive && !capture.active()) keyEndedCaptureFrame = ImGui::GetFrameCount();
}

// The address of chord tells the shared capture which button it belongs to. Pass the stored chord
// itself, at an address that stays the same between frames, not a temporary copy.
bool shortcutCaptureButton(const char* idLabel, Chord& chord, float width) {
    ChordCapture& capture = shortcutCapture();
    ImGui::PushID(idLabel);
    bool changed = false;
    if (capture.capturing(&chord)) {
        capture.noteKeysHeld(anyKeyHeld());
        ImGui::PushStyleColor(ImGuiCol_Text, palette.amber);
        ImGui::Button(kCapturing, ImVec2(width, 0));
        ImGui::PopStyleColor();
        // A button scrolled out of view is not marked, and the end of the frame then stops the
        // recording.
        if (ImGui::IsItemVisible()) capture.markDrawn();
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && !ImGui::IsItemHovered()) capture.stop();
    } else {
        const bool pressed = ImGui::Button(chordText(chord).c_str(), ImVec2(width, 0));
        const bool byMouse = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
        // ImGui reports a mouse click on release, which tells it apart from keyboard activation.
        // If a key ended a capture in frame 100, keyboard presses are ignored through frame 102
        // and count again from 103. Mouse clicks are not held back.
        if (pressed && (byMouse || ImGui::GetFrameCount() > keyEndedCaptureFrame + 2)) capture.start(&chord);
        tooltip("click, then press the new shortcut. escape cancels.");
    }
    // A recorded shortcut is reported here, not by a button's return value. Asking after both
    // branches catches it whether or not this button is still recording.
    if (capture.takeChanged(&chord)) changed = true;
    ImGui::SameLine();
    // A chord of 0 means no shortcut is set.
    ImGui::BeginDisabled(chord == 0);
    if (ImGui::SmallButton("x")) {
        chord = 0;
        changed = true;
    }
    ImGui::EndDisabled();
    if (tooltipDue(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("clear this shortcut");
    ImGui::PopID();
    return changed;
}

void drawKeybindSettings(App& app) {
    if (!settingsSection("Keyboard Shortcuts", "keys keybind hotkey shortcut ctrl binding")) return;
    if (sectionResetButton("shortcuts")) {
        resetKeybinds(app.uiPrefs);
        app.markPrefsDirty();
        app.toast(0, "shortcuts reset to defaults");
    }
    dimText("Binds with Ctrl or Alt also work while a text box has focus, except the text editing keys.");
    auto& keybinds = app.uiPrefs.keybinds;
    // The bind buttons are as wide as their widest caption (while the column has room beside
    // the "x"); the actions wrap when their column is narrow.
    float bindWidth = buttonWidth(kCapturing);
    // Measured over all rows first, so the buttons share one width and do not jump when a caption
    // changes to the recording prompt.
    for (const Chord chord : keybinds) bindWidth = std::max(bindWidth, buttonWidth(chordText(chord).c_str()));
    const float clearWidth = ImGui::GetStyle().ItemSpacing.x + buttonWidth("x");
    if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("bind", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        for (int i = 0; i < kKeyActionCount; ++i) {
            const Chord chord = keybinds[static_cast<std::size_t>(i)];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(keyActionLabel(i));
            ImGui::PopTextWrapPos();
            // Without this test all unset actions would clash with one another.
            if (chord != 0) {
                for (int j = 0; j < kKeyActionCount; ++j) {
                    if (j == i || keybinds[static_cast<std::size_t>(j)] != chord) continue;
                    sameLineIfFits(ImGui::CalcTextSize("(clash)").x);
                    ImGui::TextColored(palette.warn, "(clash)");
                    tooltip(keyActionLabel(j));
                    // Only the first match is named. If actions 2, 5 and 7 share a chord, row 2
                    // names 5, while rows 5 and 7 both name 2.
                    break;
                }
            }
            ImGui::TableNextColumn();
            // In a narrow column the button shrinks to leave room for the "x" beside it.
            const float width = std::min(bindWidth, ImGui::GetContentRegionAvail().x - clearWidth);
            if (shortcutCaptureButton(keyActionName(i), keybinds[static_cast<std::size_t>(i)], width))
                app.markPrefsDirty();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
}

}  // namespace qb::app

/*
 * Turns key presses into actions. onKeyDown looks for the pressed chord among uiPrefs.keybinds,
 * decides whether a text box, a popup or the shortcut capture has a prior claim to the key, and
 * otherwise hands the action's number to runAction.
 */
#include "app/frame/shortcuts.h"

#include <SDL.h>
#include <imgui.h>

#include "app/article/details_panel.h"
#include "app/article/source_column.h"
#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/article/source_actions.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/discover_job.h"
#include "app/core/devices/send_jobs.h"
#include "app/settings/shortcut_capture.h"
#include "app/ui/key_chords.h"

namespace qb::app {

namespace {

// Each value is a position in uiPrefs.keybinds, and main_frame.cpp repeats some of them. An action
// inserted in the middle would shift the bindings of those after it.
enum Action {
    kConvert = 0, kFetch, kPaste, kExport, kSend, kDiscover, kOpenLibrary, kOpenSettings, kOpenDevices,
    kOpenLog, kToggleDevicePreview, kToggleLeftPanel, kToggleRightPanel, kCancelJobs, kQuit,
};

// Keys a focused text box keeps even with Ctrl: select, copy, paste, cut, redo, undo and the
// editing and moving keys.
bool isEditingKey(int scancode) {
    switch (scancode) {
    case SDL_SCANCODE_A: case SDL_SCANCODE_C: case SDL_SCANCODE_V: case SDL_SCANCODE_X: case SDL_SCANCODE_Y:
    case SDL_SCANCODE_Z: case SDL_SCANCODE_BACKSPACE: case SDL_SCANCODE_INSERT: case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_DELETE: case SDL_SCANCODE_END: case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_DOWN: case SDL_SCANCODE_UP:
        return true;
    default:
        return false;
    }
}

}  // namespace

void runAction(App& app, int action, bool& quit) {
    switch (action) {
    case kConvert:
        convertSource(app);
        break;
    case kFetch:
        fetchUrlBox(app);
        break;
    case kPaste:
        pasteClipboard(app);
        break;
    case kExport:
        // Like the export button: the article, or the pack while it is the output.
        if ((app.article || packMode(app)) && !app.isJobRunning(JobKind::Export)) exportClicked(app);
        break;
    case kSend:
        runSendShortcut(app);
        break;
    case kDiscover:
        runDiscoverShortcut(app);
        break;
    case kOpenDevices:
        toggleDevicesWindow(app);
        break;
    case kOpenLibrary:
        app.libraryOpen = !app.libraryOpen;
        break;
    case kOpenSettings:
        app.settingsOpen = !app.settingsOpen;
        break;
    case kOpenLog:
        app.logOpen = !app.logOpen;
        break;
    case kToggleDevicePreview:
        app.devicePreview = !app.devicePreview;
        break;
    case kToggleLeftPanel:
        app.uiPrefs.left_collapsed = !app.uiPrefs.left_collapsed;
        app.markPrefsDirty();
        break;
    case kToggleRightPanel:
        app.uiPrefs.right_collapsed = !app.uiPrefs.right_collapsed;
        app.markPrefsDirty();
        break;
    case kCancelJobs:
        // Without jobs the key does nothing, not even a toast.
        if (!app.jobs.empty()) {
            app.cancelAllJobs();
            app.toast(1, "cancel requested for running jobs");
        }
        break;
    case kQuit:
        quit = true;
        break;
    default:
        break;
    }
}

bool onKeyDown(App& app, const SDL_KeyboardEvent& event, bool wantTextInput, bool& quit) {
    // A held key counts once; its repeats would flip a window open and shut.
    if (event.repeat) return false;
    // While a new shortcut is being recorded the press goes there, so it cannot also run the
    // action it is bound to.
    if (shortcutCapture().takesKeys(wantTextInput)) {
        captureShortcutKey(event);
        return false;
    }
    for (int action = 0; action < kKeyActionCount; ++action) {
        const Chord chord = app.uiPrefs.keybinds[static_cast<std::size_t>(action)];
        // The first match decides: if two actions share a chord, the lower number wins.
        if (!chordMatches(event, chord)) continue;
        const bool ctrl = chord & kChordCtrl;
        const bool alt = chord & kChordAlt;
        // In a text box a chord without Ctrl or Alt counts as typing, and Ctrl+V stays with the
        // box, also when Shift is held. Ctrl+Alt+V and Ctrl with a key that does not edit still
        // run. The low nine bits of a chord are its scancode.
        if (wantTextInput && (!(ctrl || alt) || (ctrl && !alt && isEditingKey(chord & 0x1FF)))) return false;
        // Returning false leaves the key to the open popup, so one press does not both close it
        // and cancel the jobs.
        if (action == kCancelJobs && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
            return false;
        runAction(app, action, quit);
        return true;
    }
    return false;
}

int keyActionByName(const std::string& name) {
    for (int action = 0; action < kKeyActionCount; ++action)
        if (name == keyActionName(action)) return action;
    return -1;
}

}  // namespace qb::app

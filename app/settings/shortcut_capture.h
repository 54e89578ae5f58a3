#pragma once
// Recording shortcuts in the Settings window.
#include "app/core/settings/chord_capture.h"

struct SDL_KeyboardEvent;

namespace qb::app {

class App;

// The one capture of the run (user-interface thread only).
ChordCapture& shortcutCapture();

// True while a shortcut is being recorded (the loop then draws every 16 ms and no
// shortcut runs).
bool shortcutCaptureActive();

// A key press while recording: handed to the capture.
void captureShortcutKey(const SDL_KeyboardEvent& event);

// Once a frame, after every window is drawn: a capture whose button was not drawn, or while a
// text box is being edited, ends unchanged.
void endShortcutCaptureFrame();

// The chord's button: its text, or "press a shortcut..." while recording; then "x" to
// clear it. True when the chord changed in this frame.
bool shortcutCaptureButton(const char* idLabel, Chord& chord, float width);

// The "Keyboard Shortcuts" section.
void drawKeybindSettings(App& app);

}  // namespace qb::app

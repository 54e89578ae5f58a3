#pragma once
#include <string>
// The keyboard actions and the handler of key presses.

union SDL_Event;
struct SDL_KeyboardEvent;

namespace qb::app {

class App;

// Performs keyboard action 0 to 14 as its shortcut does; quit (14) only sets quit.
void runAction(App& app, int action, bool& quit);

// Runs the action bound to the pressed chord; true when one ran. A text box keeps plain
// keys and its editing chords; Escape closes a popup before it cancels jobs.
bool onKeyDown(App& app, const SDL_KeyboardEvent& event, bool wantTextInput, bool& quit);

// True while a shortcut is being recorded (the loop then draws every 16 ms).
bool shortcutCaptureActive();

// The action whose name is given, or -1.
int keyActionByName(const std::string& name);

}  // namespace qb::app

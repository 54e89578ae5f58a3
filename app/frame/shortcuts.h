#pragma once
// The keyboard actions and the handler of key presses.
#include <string>

#include "app/settings/shortcut_capture.h"

union SDL_Event;
struct SDL_KeyboardEvent;

namespace qb::app {

class App;

// Performs keyboard action 0 to 14 as its shortcut does; quit (14) only sets quit.
void runAction(App& app, int action, bool& quit);

// Runs the action bound to the pressed chord; true when one ran. A text box keeps plain
// keys and its editing chords; Escape closes a popup before it cancels jobs.
bool onKeyDown(App& app, const SDL_KeyboardEvent& event, bool wantTextInput, bool& quit);

// The action whose name is given, or -1.
int keyActionByName(const std::string& name);

}  // namespace qb::app

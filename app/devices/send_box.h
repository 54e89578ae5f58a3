#pragma once

namespace qb::app {

class App;

// The device combo (or "add device"), the "send" button and the status pill with its
// progress line, right-aligned in the current menu bar.
void drawSendBox(App& app);

}  // namespace qb::app

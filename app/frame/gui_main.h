#pragma once

namespace qb::app {

// The windowed program: SDL, OpenGL and ImGui around one App, the event-driven frame loop
// until the user quits, then the shutdown. 0 after a normal shutdown, 1 when SDL, the window
// or its OpenGL context cannot be made; standard exceptions pass to the caller.
int runGui();

// The SDL event type that wakes the frame loop; registered once, before the App exists.
void registerWakeEvent();

}  // namespace qb::app

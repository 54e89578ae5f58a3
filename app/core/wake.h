#pragma once

namespace qb::app {

// Wakes the user-interface thread's event wait. The window installs it once its event queue
// exists and removes it before the queue is shut down; the core never sees the event system.
using WakeHook = void (*)();

// Installs (or, with nullptr, removes) the hook. Removing waits for a wake in progress, so
// once it returns no wake runs or starts through the old hook.
void setWakeHook(WakeHook hook);

// Calls the installed hook; does nothing when none is installed. Any thread.
void pushWakeEvent();

}  // namespace qb::app

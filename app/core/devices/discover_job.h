#pragma once

namespace qb::app {

class App;

// User-interface thread: clears the found readers and looks for readers on a job, with the
// discovery timeout of the preferences. The job ignores its cancel flag and always reports.
void jobDiscover(App& app);

// The discover shortcut: jobDiscover unless a discovery runs.
void runDiscoverShortcut(App& app);

}  // namespace qb::app

#pragma once
// The details column (drawDetailsPanel is declared with the main frame) and the export action.

namespace qb::app {

class App;

// The export action of the column's button, the menu and the shortcut: the save dialog for
// the current article in the export format, then the export job.
void exportClicked(App& app);

}  // namespace qb::app

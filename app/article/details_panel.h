#pragma once
// The details column and the export action.

namespace qb::app {

class App;

// The details column, drawn inside its child window.
void drawDetailsPanel(App& app);

// The least width the column's content needs in the current font: its widest row, the format
// list with its longest label.
float detailsLeastWidth();

// The export action of the column's button, the menu and the shortcut: the save dialog for
// the current article in the export format, then the export job.
void exportClicked(App& app);

}  // namespace qb::app

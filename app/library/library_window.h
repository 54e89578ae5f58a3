#pragma once
// The Library window: the stored packs and the table of stored articles, with the toolbar
// that opens, writes, sends, bundles and deletes them.

namespace qb::app {

class App;

// Draws the window while libraryOpen is set; each opening reads the library again.
void drawLibraryWindow(App& app);

}  // namespace qb::app

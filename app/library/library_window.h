#pragma once
// The Library window: the stored packs and the table of stored articles, with the toolbar
// that opens, writes, sends, bundles and deletes them.

namespace qb::app {

class App;

// Draws the window while libraryOpen is set; the first time it reads the library.
void drawLibraryWindow(App& app);

}  // namespace qb::app

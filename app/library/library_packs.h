#pragma once
// The packs section of the Library window: one row per stored pack with its actions.

namespace qb::app {

class App;

void drawLibraryPacks(App& app);

}  // namespace qb::app

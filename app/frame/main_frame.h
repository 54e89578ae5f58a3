#pragma once
// The frame of the main window: menu bar, the three columns with their splitters and
// collapsed strips, and the status bar.

namespace qb::app {

class App;

void drawMenuBar(App& app);
// The text of the action's chord for menu items, cached until the chord changes.
const char* shortcutLabel(App& app, int action);
// "##main" with the columns and "##status" with the status bar.
void drawMainWindow(App& app);
void drawMainColumns(App& app, float height);
void columnSplitter(App& app, const char* id, float height, bool active, bool isLeft, float originX, float availX,
                    const float widths[2]);
void drawCollapsedStrip(App& app, const char* name, bool isLeft, float height);

}  // namespace qb::app

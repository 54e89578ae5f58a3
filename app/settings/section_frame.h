#pragma once
// The frame every section of the Settings window is drawn in: the header that the search
// box filters and the two-click reset.
#include <imgui.h>

#include <string>

namespace qb::app {

// The search text of the Settings window; kept for the whole run, never saved.
extern std::string settingsFilter;

// True when the search text is empty or found in text.
bool matchesFilter(const char* text);

// The section's collapsing header. A search shows only matching sections, forced open; the
// others are not drawn. True when the section's body is to be drawn.
bool settingsSection(const char* title, const char* keywords, ImGuiTreeNodeFlags headerFlags = 0);

// "reset to defaults", right-aligned; a click arms it ("click again to reset"), a second
// click confirms (true in that frame), a click elsewhere disarms it.
bool sectionResetButton(const char* id);

}  // namespace qb::app

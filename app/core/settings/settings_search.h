#pragma once
// The search of the Settings window: which sections a search text shows.
#include <string>
#include <vector>

namespace qb::app {

// One section of the Settings window: header title, search words and reset id (null for
// a section without a reset).
struct SettingsSectionInfo {
    const char* title;
    const char* keywords;
    const char* resetId;
};

// The eight sections in window order.
const std::vector<SettingsSectionInfo>& settingsSections();

// True when the trimmed filter is empty or occurs in text, letters A-Z compared without case.
bool filterMatches(const std::string& filter, const std::string& text);

// True when the filter shows the section: empty, or found in its title or its keywords.
bool sectionMatches(const std::string& filter, const char* title, const char* keywords);

}  // namespace qb::app

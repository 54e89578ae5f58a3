/*
 * Holds the fixed list of Settings sections and tests a search text against their titles and
 * keywords. sectionMatches asks filterMatches about each of the two texts in turn, so a match in
 * either one shows the section.
 */
#include "app/core/settings/settings_search.h"

#include "core/helpers.h"

namespace qb::app {

const std::vector<SettingsSectionInfo>& settingsSections() {
    static const std::vector<SettingsSectionInfo> sections = {
        {"Appearance", "theme font scale color preset ui rounding padding dark light marlo crisp import export",
         "appearance"},
        {"Keyboard Shortcuts", "keys keybind hotkey shortcut ctrl binding", "shortcuts"},
        {"Conversion",
         "style preset font margin line height paragraph image jpeg grayscale hyphenate table css extract wikipedia "
         "infobox references links",
         "conversion"},
        {"Output & Files", "filename template lowercase length cover source note images cache library export folder directory",
         "output"},
        {"Spider packs (defaults)", "pack spider depth articles images size delay references infobox site", "packs"},
        {"Device & Network", "helper server port origins web app discovery timeout udp lan", "network"},
        {"System", "data folder reduce motion animation tooltips toast notification reset all", "system"},
        {"About", "version license credits", nullptr},
    };
    return sections;
}

// The filter is looked up as one piece, not word by word: "font scale" finds Appearance, "scale
// font" does not. Parts of words count, so "port" also finds "import".
bool filterMatches(const std::string& filter, const std::string& text) {
    const std::string needle = toLowerAscii(trim(filter));
    if (needle.empty()) return true;
    return toLowerAscii(text).find(needle) != std::string::npos;
}

// The title must not be null, as it becomes a std::string; null keywords are skipped.
bool sectionMatches(const std::string& filter, const char* title, const char* keywords) {
    return filterMatches(filter, title) || (keywords && filterMatches(filter, keywords));
}

}  // namespace qb::app

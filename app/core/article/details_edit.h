#pragma once
// What the details and preview columns change in the App besides drawing: metadata edits, the
// build flags, the style preset and the output file name line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb::app {

class App;

// The pieces of a tags text between commas, trimmed, empty ones dropped, in order.
std::vector<std::string> splitTags(const std::string& text);

// After a frame of the metadata boxes: a changed tags text replaces the article's tags, a
// changed date text its date (publishedFromDateBox); any change raises the article revision once
// and releases the book kept of the article.
void applyMetadataEdits(App& app, bool tagsChanged, bool otherChanged, bool dateChanged = false);

// The date box holds a text that is not a date: the article has no date for it.
bool dateBoxRefused(const App& app);

// After a build flag (cover, note, images) changed: the settings are saved later; in pack mode
// a reminder to build again, else the images are fetched when they are now wanted and missing.
void buildFlagsChanged(App& app);

// Every style field from the preset except the custom CSS; the settings are saved later.
void choosePreset(App& app, std::int32_t preset);

// The output file name of the current article in the export format, made again only when
// the article revision, the settings revision or the format changed. Empty without an article.
const std::string& outputFileName(const App& app);

// The name the export dialog suggests; nothing without a current article.
std::optional<std::string> suggestedExportName(const App& app);

}  // namespace qb::app

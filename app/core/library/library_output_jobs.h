#pragma once
// Stored library entries turned back into files: one written again, several sent to the
// current device, several bound into one book. They render from the stored articles and
// stored images only; nothing is fetched.
#include <string>
#include <vector>

#include "core/settings.h"

namespace qb::app {

class App;

// Writes the entry in the format to the path and records the attempt as a "Local export".
void jobReexport(App& app, const std::string& id, OutputFormat format, const std::string& path);

// Sends the entries one after the other, each in its own last format, to the current device;
// every attempt is recorded with its entry. A cancel stops before the next entry. Without a
// current device only the library status changes.
void jobSendEntries(App& app, std::vector<std::string> ids);

// Writes the entries as one EPUB with the title, oldest of the given (newest-first) ids first.
void jobBundle(App& app, std::vector<std::string> ids, const std::string& title, const std::string& path);

}  // namespace qb::app

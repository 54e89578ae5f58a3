#pragma once
// The library as the window sees it: storing an article from a job, and the jobs that read,
// open, delete and clear stored entries.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/jobs.h"
#include "core/article.h"
#include "core/device.h"

namespace qb::app {

class App;

// On a job thread: stores the article as the library entry of its id (a stored entry keeps its
// savedAt and transfers), the image map when given (null leaves the stored images), then the
// record when given. Failures are logged as "Library save failed: " + reason; never throws.
void saveToLibrary(const JobCtx& ctx, const Article& article, const OutputFile& file,
                   const std::map<std::string, std::string>* images, const std::optional<TransferRecord>& record);

// Re-reads the entries and packs into the App. A refresh that ends after a newer one has been
// installed is dropped.
void jobRefreshLibrary(App& app);

// Every frame, before the library window is drawn: when libraryOpen has been set since the
// last call (by the menu, the shortcut or anything else), starts a refresh, so the window shows
// what changed while it was closed.
void followLibraryOpen(App& app);

// Makes a stored entry the current article with its stored images and last format. It counts
// as a load with a ticket of its own: the newest open or load wins, whatever order they end in.
void jobOpenEntry(App& app, const std::string& id);

// Removes the entries, then refreshes.
void jobDeleteLibraryEntries(App& app, std::vector<std::string> ids);

// Removes every entry and pack, then refreshes.
void jobClearLibrary(App& app);

}  // namespace qb::app

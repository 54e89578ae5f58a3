#pragma once
#include <string>

namespace qb::app {

class App;

// Writes the current article in the chosen export format to the path, after fetching the
// images it still lacks (stored and fetched images are kept), and stores the article in the
// library with a "Local export" record. Nothing happens without a current article.
void jobExport(App& app, const std::string& path);

}  // namespace qb::app

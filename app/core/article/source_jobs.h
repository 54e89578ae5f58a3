#pragma once
// The jobs that bring an article in: a fetched URL, a read file, or text at hand. Each start
// sets the source column's texts and takes a new load ticket; only the newest load's outcome
// reaches the App (its article, status, error and hints).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/core/jobs.h"
#include "core/article.h"

namespace qb::app {

class App;

// On a job thread: hands apply to the user-interface thread, where it runs only while the
// ticket is still the newest load's (App::sourceTicket).
void postForLoad(const JobCtx& ctx, std::int32_t ticket, std::function<void(App&)> apply);

// The article URL for what the title box holds: a Wikipedia article URL as it is (after
// normalisation), else the title in the language ("en" when blank). Nothing when the language
// is not a plain language code, so no other host can be named. The text must not be blank.
std::optional<std::string> wikipediaTitleUrl(const std::string& titleOrUrl, const std::string& language);

// Fetches the page at the URL (normalised first) and extracts it.
void jobLoadUrl(App& app, const std::string& url);

// Reads the file at the path (as given, not trimmed) and extracts it.
void jobLoadFile(App& app, const std::string& path);

// Extracts the input (text at hand, or the last input again).
void jobExtract(App& app, RawInput input);

}  // namespace qb::app

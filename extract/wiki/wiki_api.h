#pragma once
#include <string>

namespace qb::extract {

// The environment variable that points every MediaWiki API request at another server.
// It holds a URL template in which "{lang}" stands for the language code, for example
// "http://127.0.0.1:8080/{lang}/w/api.php". Unset or empty: the real encyclopedia.
inline constexpr const char* kWikiApiBaseEnv = "QB_TEST_WIKI_API_BASE";

// True for a plain language code: a lower-case letter, then lower-case letters, digits
// and "-", at most 20 characters in all.
bool isPlainLanguageCode(const std::string& lang);

// The MediaWiki API endpoint of a language edition, without query:
// "https://" + lang + "." + the encyclopedia's domain + "/w/api.php". Empty when lang is not a plain
// language code, so that no request can be steered to another host.
std::string wikiApiUrl(const std::string& lang);

}  // namespace qb::extract

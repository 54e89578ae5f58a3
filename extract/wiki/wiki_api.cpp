/*
 * Checks a language code and builds the API endpoint from it, either on the encyclopedia's domain
 * or from a template in the environment.
 */
#include "extract/wiki/wiki_api.h"

#include "extract/fetch/url_normalize.h"

#include <cstdlib>

namespace qb::extract {

bool isPlainLanguageCode(const std::string& lang) {
    if (lang.empty() || lang.size() > 20) return false;
    if (lang[0] < 'a' || lang[0] > 'z') return false;
    for (char c : lang)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

std::string wikiApiUrl(const std::string& lang) {
    if (!isPlainLanguageCode(lang)) return {};
    const char* base = std::getenv(kWikiApiBaseEnv);
    if (!base || !*base) return "https://" + lang + "." + kWikipediaDomain + "/w/api.php";

    std::string url = base;
    const std::string marker = "{lang}";
    // The search resumes behind the inserted code: "{lang}/{lang}" with "de" becomes "de/de". A
    // template without the marker is returned unchanged.
    for (size_t at = url.find(marker); at != std::string::npos; at = url.find(marker, at + lang.size()))
        url.replace(at, marker.size(), lang);
    return url;
}

}  // namespace qb::extract

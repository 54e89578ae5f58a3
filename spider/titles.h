#pragma once
#include <string>

namespace qb::spider {

// The canonical form of a wiki title: "_" and ASCII white space collapsed to single
// blanks and trimmed, the first letter upper-cased (ASCII, Latin-1 and Latin Extended-A);
// "" when nothing is left.
std::string normalizeTitle(const std::string& title);

// True for a (normalised) title outside the article namespace: talk, user, file,
// category pages and the like.
bool isNonArticleTitle(const std::string& title);

// The canonical https URL of an article: blanks as "_", percent-encoded except for the
// ASCII letters, digits, "-_.!~*'()", "/" and ":".
std::string wikiArticleUrl(const std::string& lang, const std::string& title);

// A title taken from a URL, percent-decoded when that gives clean UTF-8, else unchanged.
std::string decodeUrlTitle(const std::string& text);

}  // namespace qb::spider

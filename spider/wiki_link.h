#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qb::spider {

// What an href found on a wiki page points at.
enum class WikiLinkKind : std::int32_t {
    article = 0,   // an article of the wiki: lang, title and fragment set
    fragment = 1,  // an anchor of the same page: fragment set
    none = 2,      // nothing to follow
    external = 3,  // leaves the wiki
};

struct WikiLink {
    WikiLinkKind kind = WikiLinkKind::none;
    std::string lang;      // article: the language of the link's host
    std::string title;     // article: the normalised title
    std::string fragment;  // article: the decoded anchor; fragment: the text after "#"
};

// Reads an href of a page of the language edition lang. Relative hrefs land on that
// edition; links of other editions keep their own language.
WikiLink resolveWikiLink(const std::string& href, const std::string& lang);

}  // namespace qb::spider

namespace qb::spider::detail {

// The pieces of a URL query split at every "&", empty pieces included.
std::vector<std::string> queryPieces(const std::string& query);
// The key of a piece (text before the first "="), and its value (after it), each
// percent-decoded with "+" as a blank.
std::string queryPieceKey(const std::string& piece);
std::string queryPieceValue(const std::string& piece);

}  // namespace qb::spider::detail

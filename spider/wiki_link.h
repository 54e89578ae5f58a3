#pragma once
#include <cstdint>
#include <string>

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

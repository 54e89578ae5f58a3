#pragma once
#include "spider/wiki_request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb::spider {

// The root article of a Wikipedia pack.
struct WikiRoot {
    std::string lang;   // a plain lower-case language code
    std::string title;  // normalised
    std::string url;    // wikiArticleUrl(lang, title)
};

// One article's canonical title and its article links, in page order, each once.
struct PageLinks {
    std::string title;
    std::vector<std::string> links;
};

// One element of the "links" list of a parse answer.
struct LinkInfo {
    std::int32_t ns = 0;
    std::string title;
    bool exists = true;
};

// What the user typed (an article URL with or without scheme, or a title in the language
// lang, "en" when empty) as a pack root; empty when it names no article. A language that
// is no plain language code gives no root. Never throws.
std::optional<WikiRoot> parseWikiRoot(const std::string& text, const std::string& lang);

// Reads one article through the parse API: its canonical title and article links.
// Throws as wikiApi does, and std::runtime_error when the answer has no page text.
PageLinks readPageLinks(const std::string& lang, const std::string& title, const CancelFlag* cancel,
                        const WaitCallback& onWait);

// The titles of the links of an article's HTML to other articles of the same edition,
// without navigation, reference and maintenance furniture; links found only in figures
// and galleries come last.
std::vector<std::string> collectArticleLinks(const std::string& html, const std::string& lang,
                                             const std::string& pageTitle, const std::vector<LinkInfo>& linkInfos);

}  // namespace qb::spider

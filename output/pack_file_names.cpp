/*
 * Chooses the pages that go into the book and gives each a unique file name that is plain ASCII
 * when kept from the input. Pages still lacking a name send the whole selection through the link
 * rewrite first; then names are handed out in page order, and changed ones are recorded so that
 * links can follow them. The pack itself is left as it was, since the work is done on copies.
 */
#include "output/pack_file_names.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/helpers.h"
#include "spider/link_urls.h"
#include "spider/pack_rewrite.h"

namespace qb::output {

namespace {

bool inBook(const qb::PackPage& page) { return page.state == qb::PackPageState::done && page.article.has_value(); }

// A leading "-" or "." is refused, which also rules out names such as "..".
bool isSafeStemByte(char c, bool first) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    return alnum || c == '_' || (!first && (c == '-' || c == '.'));
}

bool isSafeStem(const std::string& stem) {
    if (stem.empty()) return false;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (!isSafeStemByte(stem[i], i == 0)) return false;
    }
    return true;
}

// The ending is matched in any case, so "Moon.XHTML" gives "Moon". A bare ".xhtml" is kept whole
// and then fails the stem check for its leading dot.
std::string stemOf(const std::string& name) {
    if (name.size() > 6 && toLowerAscii(name.substr(name.size() - 6)) == ".xhtml") return name.substr(0, name.size() - 6);
    return name;
}

// With Moon.xhtml and Moon-page.xhtml taken, the result is Moon-page-2.xhtml.
std::string freeName(const std::string& stem, const std::set<std::string>& taken) {
    std::string name = stem + ".xhtml";
    if (taken.count(name) == 0) return name;
    name = stem + "-page.xhtml";
    for (int n = 2; taken.count(name) != 0; ++n) name = stem + "-page-" + std::to_string(n) + ".xhtml";
    return name;
}

}  // namespace

PackFileNames assignPageFileNames(const qb::Pack& pack) {
    PackFileNames result;
    for (const qb::PackPage& page : pack.pages) {
        if (inBook(page)) result.pages.push_back(page);
    }
    std::vector<qb::ExternalLink> links = pack.externalLinks;

    // A single unnamed page is enough to have all of them rewritten together.
    const bool unnamed =
        std::any_of(result.pages.begin(), result.pages.end(), [](const qb::PackPage& p) { return p.fileName.empty(); });
    if (unnamed) {
        qb::spider::PackRewrite rewritten = qb::spider::rewritePackPages(result.pages, pack.kind);
        result.pages.clear();
        for (qb::PackPage& page : rewritten.pages) {
            if (inBook(page)) result.pages.push_back(std::move(page));
        }
        links.insert(links.end(), rewritten.externalLinks.begin(), rewritten.externalLinks.end());
    }

    // Of several links with the same source page and target key, the first is kept.
    std::set<std::pair<std::string, std::string>> keptLinks;
    for (qb::ExternalLink& link : links) {
        if (keptLinks.emplace(link.fromKey, link.key).second) result.externalLinks.push_back(std::move(link));
    }

    // These belong to the book's fixed pages. An article that came as index.xhtml becomes
    // index-page.xhtml, and links to its old name are redirected.
    std::set<std::string> taken = {"index.xhtml", "external-links.xhtml", "missing.xhtml", "attribution.xhtml",
                                   "nav.xhtml"};
    std::set<std::string> given;  // final names of the pages named so far
    for (qb::PackPage& page : result.pages) {
        // If two pages come as Moon.xhtml, the second becomes Moon-page.xhtml, but links to
        // Moon.xhtml stay with the first.
        const std::string old = page.fileName;
        std::string stem = stemOf(old);
        if (!isSafeStem(stem)) {
            stem = qb::spider::pageSlug(page.candidate.title.empty() ? page.article->title : page.candidate.title);
        }
        const std::string name = freeName(stem, taken);
        taken.insert(name);
        given.insert(name);
        // A name an earlier page kept still means that page: links to it are not redirected.
        if (!old.empty() && old != name && given.count(old) == 0) result.newFileNames.emplace(old, name);
        page.fileName = name;
    }
    return result;
}

}  // namespace qb::output

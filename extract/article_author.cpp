#include "extract/article_author.h"

#include <vector>

#include "extract/author_names.h"
#include "extract/byline_element.h"
#include "extract/byline_name.h"
#include "extract/byline_text.h"
#include "extract/byline_words.h"
#include "extract/page_meta.h"
#include "extract/url_normalize.h"

namespace qb::extract::detail {

namespace {

// The names of one text of the page's metadata, "" when it is too long to be an author.
std::string namesIn(const std::string& text) {
    return text.size() > kMaxAuthorTextBytes ? std::string() : authorName(text);
}

std::string linkedDataAuthors(const JsonLdInfo& ld) {
    AuthorNames names;
    for (const std::string& author : ld.authors) {
        if (names.full()) break;
        names.add(namesIn(author));
    }
    return names.text();
}

bool isHandle(const std::string& value) { return !value.empty() && value[0] == '@'; }

// The name one author meta gives: an address names the author whose page it is, a handle no one.
std::string metaName(const xmlNode* root, const std::string& value) {
    if (startsWithWebScheme(value)) {
        return value.size() > kMaxAuthorTextBytes ? std::string() : authorPageName(root, value);
    }
    if (isHandle(value)) return {};
    return namesIn(value);
}

// True when a twitter:creator value is the site's own account: its handle or its name.
bool isSiteAccount(const std::string& creator, const SiteNameSet& site, const NodeList& metas) {
    SiteNameSet account = site;
    std::string handle = metaContent(metas, {"twitter:site"});
    if (isHandle(handle)) handle.erase(0, 1);
    account.add(handle);
    return account.names(isHandle(creator) ? creator.substr(1) : creator);
}

std::string metaAuthor(const xmlNode* root, const NodeList& metas, const SiteNameSet& site) {
    for (const std::string& name : authorMetaNames()) {
        const std::string value = metaContent(metas, {name});
        if (value.empty()) continue;
        if (name == "twitter:creator" && isSiteAccount(value, site, metas)) return {};
        std::string own = metaName(root, value);
        if (name == "author") {
            const std::string other = metaContent(metas, {"article:author"});
            if (!other.empty() && !startsWithWebScheme(other) && !isHandle(other)) {
                std::string named = namesIn(other);
                if (!named.empty() && foldedWord(named) != foldedWord(own)) return named;
            }
        }
        return own;
    }
    return {};
}

// True when the name is the site's own: one of its names, alone or with a word for its staff
// ("Us Weekly Staff").
bool isSitesOwn(const std::string& name, const SiteNameSet& site) {
    if (site.names(name)) return true;
    static const char* const kStaffWords[] = {"staff", "team", "editors", "editorial", "desk", "newsroom",
                                              "redaktion", "rédaction", "redacción", "redazione"};
    const std::size_t space = name.rfind(' ');
    if (space == std::string::npos) return false;
    const std::string last = foldedWord(std::string_view(name).substr(space + 1));
    for (const char* word : kStaffWords) {
        if (last == word) return site.names(std::string_view(name).substr(0, space));
    }
    return false;
}

}  // namespace

std::string articleAuthor(Dom& dom, const JsonLdInfo& ld, const SiteNameSet& site) {
    std::string first;  // the first source's names, when they are the site's own
    for (int source = 0; source < 3; ++source) {
        std::string author;
        if (source == 0) {
            author = linkedDataAuthors(ld);
        } else if (source == 1) {
            author = metaAuthor(dom.root(), pageMetas(dom), site);
        } else {
            author = pageBylineName(dom.root());
        }
        if (author.empty()) continue;
        if (!isSitesOwn(author, site)) return author;
        if (first.empty()) first = std::move(author);
    }
    return first;
}

}  // namespace qb::extract::detail

/*
 * Collects a page's title, author, date, site name, description, language and tags from JSON-LD,
 * meta elements and visible markup. readMeta() selects the metas and reads the JSON-LD once, then
 * hands both to small helpers, each of which settles one field by trying its sources in a fixed
 * order. An empty string means that a source had nothing, and the next one is tried. The
 * declared...() functions work apart from this, climbing from a node to its nearest usable
 * attribute.
 */
#include "extract/page_meta.h"

#include "core/helpers.h"
#include "extract/byline_name.h"
#include "extract/byline_text.h"
#include "extract/date_normalize.h"
#include "extract/json_ld.h"
#include "extract/selector.h"
#include "extract/text_utils.h"
#include "extract/url_normalize.h"

namespace qb::extract::detail {

namespace {

using Names = std::vector<std::string>;

// The order in this list and the ones below is the order of preference, because metaContentIn()
// tries one name on all metas before it turns to the next.
const Names& titleNames() {
    static const Names names = {"og:title", "twitter:title", "dc.title", "parsely-title"};
    return names;
}

const Names& siteNames() {
    static const Names names = {"og:site_name", "application-name", "apple-mobile-web-app-title"};
    return names;
}

const Names& descriptionNames() {
    static const Names names = {"og:description", "description", "twitter:description"};
    return names;
}

const Names& languageNames() {
    static const Names names = {"og:locale", "language", "content-language"};
    return names;
}

const Names& dateNames() {
    static const Names names = {"article:published_time", "og:published_time", "datePublished", "date",
                                "dc.date", "dc.date.issued", "dcterms.created", "pubdate", "publishdate",
                                "publish-date", "sailthru.date", "parsely-pub-date"};
    return names;
}

const Names& authorNames() {
    static const Names names = {"author",         "article:author",  "dc.creator",     "dcterms.creator",
                                "parsely-author", "sailthru.author", "twitter:creator"};
    return names;
}

struct MetaSelectors {
    SelectorList meta = parseSelector("meta");
    SelectorList title = parseSelector("title");
    SelectorList byline = parseSelector(
        "[rel=\"author\"], [itemprop=\"author\"] [itemprop=\"name\"], [itemprop=\"author\"], .byline .author, "
        ".author-name");
    SelectorList time = parseSelector("time[datetime]");
    SelectorList datePublished = parseSelector("[itemprop=\"datePublished\"]");
    SelectorList tag = parseSelector("meta[property=\"article:tag\" i]");
};

// Parsed on first use and then shared; C++ makes the initialization of a local static happen once,
// even with several threads.
const MetaSelectors& selectors() {
    static const MetaSelectors s;
    return s;
}

bool namesMeta(const xmlNode* meta, const std::string& name) {
    for (const char* attr : {"property", "name", "itemprop"}) {
        if (equalsNoCase(getAttr(meta, attr), name)) return true;
    }
    return false;
}

// The order of names outranks the order in the document. With a twitter:title placed before an
// og:title, the og:title still wins if it has content.
std::string metaContentIn(const NodeList& metas, const Names& names) {
    for (const std::string& name : names) {
        for (const xmlNode* meta : metas) {
            if (!namesMeta(meta, name)) continue;
            std::string value = collapseWhitespace(getAttr(meta, "content"));
            if (!value.empty()) return value;
            // Only the first meta of a name counts: when its content is blank, the search moves on
            // to the next name, not to a second meta of the same name.
            break;
        }
    }
    return {};
}

// The values are built before the call, so each source is read even when the first one wins.
std::string firstNonEmpty(std::initializer_list<std::string> values) {
    for (const std::string& v : values) {
        if (!v.empty()) return v;
    }
    return {};
}

// The name in the meta author, unless it is a handle; for the address of the author's page, the
// name the page's link to it gives.
std::string metaAuthor(const xmlNode* root, const NodeList& metas) {
    // Just one value is judged here: if the first author name with content holds a handle such as
    // "@jane", the result is empty and the later names are not tried.
    const std::string author = metaContentIn(metas, authorNames());
    if (startsWithWebScheme(author)) return authorPageName(root, author);
    if (!author.empty() && author[0] == '@') return {};
    return authorName(author);
}

std::string bylineAuthor(const xmlNode* bylineElement) {
    // An element with a text length of 100 or more is refused as a byline, so a broad match does
    // not turn a whole block of text into an author.
    if (bylineElement == nullptr || textLength(bylineElement) > 99) return {};
    return bylineName(bylineElement);
}

// Each candidate is normalized inside the loop, so one that holds text but yields no date does not
// stop the search, as it would with firstNonEmpty().
std::string publishedAt(const xmlNode* timeElement, const xmlNode* datePublishedElement, const NodeList& metas,
                        const JsonLdInfo& jl) {
    for (const std::string& candidate :
         {jl.publishedAt, metaContentIn(metas, dateNames()), getAttr(timeElement, "datetime"),
          getAttr(datePublishedElement, "content")}) {
        std::string stamp = normalizeDate(candidate);
        if (!stamp.empty()) return stamp;
    }
    return {};
}

// The language with its first "_" turned into "-".
std::string dashedLanguage(std::string lang) {
    // "en_US" becomes "en-US", while "zh_Hant_TW" becomes "zh-Hant_TW", as later underscores stay.
    const std::size_t underscore = lang.find('_');
    if (underscore != std::string::npos) lang[underscore] = '-';
    return lang;
}

std::string language(const xmlNode* root, const NodeList& metas, const JsonLdInfo& jl) {
    return dashedLanguage(
        firstNonEmpty({collapseWhitespace(getAttr(root, "lang")), metaContentIn(metas, languageNames()), jl.language}));
}

// The tag metas are meta elements, so they are found among the page's metas.
std::vector<std::string> tags(const NodeList& metas) {
    constexpr std::size_t kMaxTags = 10;
    std::vector<std::string> list;
    for (const xmlNode* meta : metas) {
        if (!matchesAny(selectors().tag, meta)) continue;
        std::string tag = collapseWhitespace(getAttr(meta, "content"));
        if (tag.empty()) continue;
        // Checked before the search for duplicates, so with ten tags kept, the next tag that is
        // not blank ends the loop.
        if (list.size() >= kMaxTags) break;
        bool seen = false;
        // The comparison is exact: "News" and "news" are both kept.
        for (const std::string& t : list) seen = seen || t == tag;
        if (!seen) list.push_back(std::move(tag));
    }
    return list;
}

}  // namespace

const std::vector<std::string>& titleMetaNames() { return titleNames(); }
const std::vector<std::string>& siteMetaNames() { return siteNames(); }

// Selects the metas anew on each call; readMeta() avoids that by sharing one list among its
// fields.
std::string metaContent(Dom& dom, const std::vector<std::string>& names) {
    return metaContentIn(selectAllParsed(dom.root(), selectors().meta), names);
}

PageMeta readMeta(Dom& dom) {
    const xmlNode* root = dom.root();
    const NodeList metas = selectAllParsed(root, selectors().meta);
    const JsonLdInfo jl = readJsonLd(dom);

    PageMeta meta;
    meta.title = firstNonEmpty({jl.headline, metaContentIn(metas, titleNames()),
                                collapsedText(findFirstDescendant(root, selectors().title))});
    // The first byline, time and datePublished elements, found in one walk.
    const NodeList firsts =
        findFirstDescendants(root, {&selectors().byline, &selectors().time, &selectors().datePublished});
    // The indexes into firsts follow the order of the selectors passed above: 0 byline, 1 time, 2
    // datePublished. Change both together.
    meta.author = firstNonEmpty({authorName(jl.author), metaAuthor(root, metas), bylineAuthor(firsts[0])});
    meta.publishedAt = publishedAt(firsts[1], firsts[2], metas, jl);
    // Here and for the description the metas come before JSON-LD, the reverse of the title, author
    // and date.
    meta.siteName = firstNonEmpty({metaContentIn(metas, siteNames()), jl.publisher});
    meta.description = firstNonEmpty({metaContentIn(metas, descriptionNames()), jl.description});
    meta.language = language(root, metas, jl);
    meta.tags = tags(metas);
    return meta;
}

// A value that directionValue() rejects, such as "auto", does not end the climb, so an outer
// element may still decide.
std::string declaredDirection(const xmlNode* node) {
    for (; node; node = node->parent) {
        // The climb ends at the document node, which is not an element and is passed over.
        if (node->type != XML_ELEMENT_NODE) continue;
        std::string dir = directionValue(getAttr(node, "dir"));
        if (!dir.empty()) return dir;
    }
    return {};
}

std::string declaredLanguage(const xmlNode* node) {
    for (; node; node = node->parent) {
        if (node->type != XML_ELEMENT_NODE) continue;
        std::string lang = dashedLanguage(collapseWhitespace(getAttr(node, "lang")));
        if (!lang.empty()) return lang;
    }
    return {};
}

// Trims and lowercases first, so " RTL " gives "rtl"; anything but the two directions gives "".
std::string directionValue(const std::string& value) {
    std::string dir = qb::toLowerAscii(qb::trim(value));
    return dir == "rtl" || dir == "ltr" ? dir : std::string();
}

}  // namespace qb::extract::detail

/*
 * Gathers what a page says about itself into one PageMeta, trying several sources for a field and
 * keeping the first that yields a value. readMeta drives this: it lists the meta elements once,
 * reads the JSON-LD and hands both to the helpers in the unnamed namespace. Its steps depend on
 * each other, as the site names need the publisher and the meta title, and the author needs the
 * site names. The name lists and parsed selectors are function-local statics shared between calls.
 * The functions at the end instead climb from a node through its ancestors to find a direction or
 * language.
 */
#include "extract/metadata/page_meta.h"

#include "core/helpers.h"
#include "extract/document/selector.h"
#include "extract/document/title_element.h"
#include "extract/metadata/article_author.h"
#include "extract/metadata/json_ld.h"
#include "extract/metadata/page_site_names.h"
#include "extract/text/character_references.h"
#include "extract/text/date_normalize.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

using Names = std::vector<std::string>;

// The order is the priority: metaContentIn tries a later name only when the earlier ones gave
// nothing.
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
    static const Names names = {"author",          "article:author", "citation_author", "dc.creator",
                                "dcterms.creator", "parsely-author", "sailthru.author", "twitter:creator"};
    return names;
}

// The member initialisers parse the selectors when the one static instance in selectors() is
// built, so later pages reuse them.
struct MetaSelectors {
    SelectorList meta = parseSelector("meta");
    SelectorList time = parseSelector("time[datetime]");
    SelectorList datePublished = parseSelector("[itemprop=\"datePublished\"]");
    SelectorList tag = parseSelector("meta[property=\"article:tag\" i]");
};

const MetaSelectors& selectors() {
    static const MetaSelectors s;
    return s;
}

// The whole attribute value must equal the name, so property="og:title:alt" does not match
// "og:title". An element can answer to two names, one in property and another in name.
bool namesMeta(const xmlNode* meta, const std::string& name) {
    for (const char* attr : {"property", "name", "itemprop"}) {
        if (equalsNoCase(getAttr(meta, attr), name)) return true;
    }
    return false;
}

std::string metaContentIn(const NodeList& metas, const Names& names) {
    for (const std::string& name : names) {
        for (const xmlNode* meta : metas) {
            if (!namesMeta(meta, name)) continue;
            std::string value = metaText(meta);
            if (!value.empty()) return value;
            // Ends the search for this name at its first element, even a blank one: with two
            // og:title metas, the first blank, the second is not read and twitter:title is tried
            // next.
            break;
        }
    }
    return {};
}

std::string publishedAt(const xmlNode* timeElement, const xmlNode* datePublishedElement, const NodeList& metas,
                        const JsonLdInfo& jl) {
    // A candidate that normalizeDate turns into "" gives way to the next source. The metas supply
    // one candidate, their first non-blank date; when that one fails, the time element follows,
    // not the remaining meta names.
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
    // Later underscores stay: "en_US" becomes "en-US", and "zh_Hant_TW" becomes "zh-Hant_TW".
    const std::size_t underscore = lang.find('_');
    if (underscore != std::string::npos) lang[underscore] = '-';
    return lang;
}

std::string language(const xmlNode* root, const NodeList& metas, const JsonLdInfo& jl) {
    // Unlike the title and the date, the language takes the page's markup first and the JSON-LD
    // last.
    return dashedLanguage(
        firstNonEmpty({collapseWhitespace(getAttr(root, "lang")), metaContentIn(metas, languageNames()), jl.language}));
}

// The tag metas are meta elements, so they are found among the page's metas.
std::vector<std::string> tags(const NodeList& metas) {
    constexpr std::size_t kMaxTags = 10;
    std::vector<std::string> list;
    for (const xmlNode* meta : metas) {
        if (!matchesAny(selectors().tag, meta)) continue;
        std::string tag = metaText(meta);
        if (tag.empty()) continue;
        // Tested after the blank check, so empty tags do not count towards the limit. Repeats are
        // compared exactly, so "News" and "news" take two places.
        if (list.size() >= kMaxTags) break;
        bool seen = false;
        for (const std::string& t : list) seen = seen || t == tag;
        if (!seen) list.push_back(std::move(tag));
    }
    return list;
}

}  // namespace

const std::vector<std::string>& titleMetaNames() { return titleNames(); }
const std::vector<std::string>& siteMetaNames() { return siteNames(); }
const std::vector<std::string>& authorMetaNames() { return authorNames(); }

std::string metaText(const xmlNode* meta) {
    std::string copy;
    // Decoding comes before collapsing, so that white space written as a reference, such as a line
    // feed from "&#10;", is collapsed too.
    return collapseWhitespace(decodeCharacterReferences(attrView(meta, "content", copy)));
}

NodeList pageMetas(Dom& dom) { return selectAllParsed(dom.root(), selectors().meta); }

std::string metaContent(Dom& dom, const std::vector<std::string>& names) {
    return metaContentIn(pageMetas(dom), names);
}

std::string metaContent(const NodeList& metas, const std::vector<std::string>& names) {
    return metaContentIn(metas, names);
}

PageMeta readMeta(Dom& dom, const std::string& pageUrl) {
    const xmlNode* root = dom.root();
    const NodeList metas = pageMetas(dom);
    PageMeta meta;
    meta.linkedData = readJsonLd(dom);
    // Refers into meta, so linkedData must be filled before the fields below read it and stay
    // unchanged until they have.
    const JsonLdInfo& jl = meta.linkedData;

    const std::string metaTitle = metaContentIn(metas, titleNames());
    meta.title = firstNonEmpty({jl.headline, metaTitle, collapsedText(pageTitleElement(root))});
    meta.site = readSiteNames(dom, pageUrl, jl.publisher, metaTitle);
    meta.author = articleAuthor(dom, jl, meta.site);
    // The first time and datePublished elements, found in one walk.
    const NodeList firsts = findFirstDescendants(root, {&selectors().time, &selectors().datePublished});
    // The indexes follow the order of the selectors passed above: 0 is the time element, 1 the
    // datePublished one.
    meta.publishedAt = publishedAt(firsts[0], firsts[1], metas, jl);
    meta.siteName = firstNonEmpty({metaContentIn(metas, siteNames()), jl.publisher});
    meta.description = firstNonEmpty({metaContentIn(metas, descriptionNames()), jl.description});
    meta.language = language(root, metas, jl);
    meta.tags = tags(metas);
    return meta;
}

std::string declaredDirection(const xmlNode* node) {
    for (; node; node = node->parent) {
        // The start may be a text node and the climb ends at the document node; neither carries
        // attributes, so both are passed over.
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

std::string directionValue(const std::string& value) {
    std::string dir = qb::toLowerAscii(qb::trim(value));
    // " RTL " gives "rtl", while "auto" gives "", which makes declaredDirection go on to the
    // parent.
    return dir == "rtl" || dir == "ltr" ? dir : std::string();
}

}  // namespace qb::extract::detail

/*
 * Parses an encyclopedia page into a tree, edits that tree in place and hands the remaining
 * content to the sanitiser and the article assembly. cleanWikipediaPage runs the passes: title and
 * language are looked up from the document's root, while the removals and media passes work below
 * the node that contentRoot picks. The passes build on each other, so their order matters: lazy
 * placeholders must be images before addresses are fixed, and figures are built from the images
 * that survive.
 */
#include "extract/wiki/wiki_cleanup.h"

#include <string>
#include <vector>

#include "core/helpers.h"
#include "extract/article/article_assembly.h"
#include "extract/article/sanitize_body.h"
#include "extract/document/selector.h"
#include "extract/fetch/url.h"
#include "extract/fetch/url_normalize.h"
#include "extract/metadata/page_meta.h"
#include "extract/text/text_utils.h"
#include "extract/wiki/wiki_media.h"

namespace qb::extract {

namespace {

using namespace detail;

// Entries must be lower case, because dropSectionsByHeading compares them with lower-cased
// headings.
const std::vector<std::string> kReferenceHeadings = {
    "references", "notes", "citations", "notes and references", "references and notes", "footnotes", "sources",
    "works cited"};
// Sections under these headings go whatever the options say.
const std::vector<std::string> kTrailingLinkHeadings = {"external links", "see also", "further reading",
                                                        "bibliography"};

// Removed whatever the options say. The list includes .mw-cite-backlink, so references that are
// kept still lose their links back into the text.
constexpr const char* kRemovalList =
    ".navbox, .vertical-navbox, .sidebar, .mw-editsection, .hatnote, .ambox, #toc, .toc, .metadata, .catlinks, "
    ".mw-jump-link, .noprint, .portal, #coordinates, .mw-empty-elt, .shortdescription, .navbox-styles, "
    ".mw-authority-control, .authority-control, .sistersitebox, .side-box, .mbox-small, .mw-indicators, "
    ".printfooter, .mw-cite-backlink, style, link, meta, script, noscript";
// Starts with a comma because it is appended directly to kRemovalList; kReferenceTail gets its
// comma in removeFurniture.
constexpr const char* kInfoboxTail = ", .infobox, .infobox_v2, .infobox_v3";
constexpr const char* kReferenceTail = ".reference, sup.reference, .mw-references-wrap, ol.references, .reflist";

// The English edition's article base, used when the page comes without a web address.
std::string defaultBase() { return std::string("https://en.") + kWikipediaDomain + "/wiki/"; }


// Only a web address serves as the base; anything else falls back to the default.
std::string baseFor(const std::string& sourceUrl) {
    std::string base = webBaseUrl(sourceUrl);
    return base.empty() ? defaultBase() : base;
}

// Length of the dash (hyphen, EN DASH or EM DASH) at pos, or 0.
std::size_t dashAt(const std::string& text, std::size_t pos) {
    // pos must not exceed the text's length, or compare throws; a remainder shorter than the dash
    // merely compares unequal.
    if (text.compare(pos, 1, "-") == 0) return 1;
    if (text.compare(pos, 3, "\xE2\x80\x93") == 0 || text.compare(pos, 3, "\xE2\x80\x94") == 0) return 3;
    return 0;
}

// The title without " - Wikipedia" (or an en or em dash) and everything after the site name.
std::string withoutSiteSuffix(const std::string& title) {
    for (std::size_t i = 0; i < title.size(); ++i) {
        if (!isAsciiSpace(title[i])) continue;
        std::size_t j = i;
        while (j < title.size() && isAsciiSpace(title[j])) ++j;
        const std::size_t dash = j < title.size() ? dashAt(title, j) : 0;
        if (dash == 0) continue;
        std::size_t k = j + dash;
        const std::size_t afterDash = k;
        while (k < title.size() && isAsciiSpace(title[k])) ++k;
        // A dash with no blank after it counts as part of the title, so "Foo -Wikipedia" stays
        // whole.
        if (k == afterDash) continue;
        // For "Rust - Wikipedia" i is 4 and k is 7, which leaves "Rust". Cutting at i also drops
        // the blanks before the dash.
        if (startsWithNoCase(title.substr(k), "wikipedia")) return title.substr(0, i);
    }
    return title;
}

std::string pageTitle(const xmlNode* root) {
    std::string title = collapsedText(selectFirst(root, "#firstHeading"));
    // Only the title element loses a site suffix; the headings are used as they stand.
    if (title.empty()) title = withoutSiteSuffix(collapsedText(selectFirst(root, "title")));
    if (title.empty()) title = collapsedText(selectFirst(root, "h1"));
    return title.empty() ? std::string("Untitled") : title;
}

// "de" of "de.wikipedia.org": two or three letters, optionally a "-" and a variant; never "www".
std::string hostLanguage(const std::string& base) {
    const std::string host = urlHost(base);
    const std::string label = host.substr(0, host.find('.'));
    const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    std::size_t i = 0;
    while (i < label.size() && isLower(label[i])) ++i;
    // "simple" starts with six letters and gives no language; "be-tarask" starts with two, and its
    // variant is checked next.
    if (i < 2 || i > 3) return {};
    if (i < label.size()) {
        if (label[i] != '-' || i + 1 == label.size()) return {};
        for (std::size_t k = i + 1; k < label.size(); ++k) {
            if (!isLower(label[k])) return {};
        }
    }
    // "www" gets this far because it has three letters, so it needs its own test.
    return label == "www" ? std::string() : label;
}

// The root element's lang wins. An empty result lets cleanWikipediaPage fall back to the language
// in the host name.
std::string pageLanguage(const xmlNode* root) {
    std::string lang = getAttr(root, "lang");
    if (lang.empty()) lang = getAttr(selectFirst(root, "#mw-content-text"), "lang");
    return lang;
}

// The innermost container comes first, so that page parts around the article text stay out;
// without a match the whole body is the content.
xmlNode* contentRoot(Dom& dom) {
    const xmlNode* root = dom.root();
    for (const char* selector : {"#mw-content-text .mw-parser-output", "#mw-content-text", ".mw-parser-output"}) {
        if (xmlNode* found = selectFirst(root, selector)) return found;
    }
    return dom.body();
}

void removeFurniture(Dom& dom, xmlNode* content, const qb::ExtractOptions& options) {
    std::string selector = kRemovalList;
    if (!options.keepInfobox) selector += kInfoboxTail;
    if (!options.keepReferences) selector += std::string(", ") + kReferenceTail;
    for (xmlNode* el : selectAll(content, selector)) {
        // The matches are collected before the first removal, so one that lay inside an already
        // removed element is skipped here.
        if (isInDocument(el)) dom.remove(el);
    }
}

void dropLinkSections(Dom& dom, xmlNode* content, bool keepReferences) {
    std::set<std::string> names(kTrailingLinkHeadings.begin(), kTrailingLinkHeadings.end());
    if (keepReferences) {
        // These two headings are dropped in either case; the other entries of kReferenceHeadings
        // stay when references are kept.
        names.insert({"sources", "works cited"});
    } else {
        names.insert(kReferenceHeadings.begin(), kReferenceHeadings.end());
    }
    dropSectionsByHeading(dom, content, names);
}

void removeHeadingEditMarkers(Dom& dom, xmlNode* content) {
    for (xmlNode* heading : selectAll(content, "h1, h2, h3, h4, h5, h6")) {
        for (xmlNode* child : childNodes(heading)) {
            // Only text directly inside the heading is examined, not text in nested elements.
            if (!isText(child) || child->content == nullptr) continue;
            const std::string text = reinterpret_cast<const char*>(child->content);
            const std::string cleaned = removeEditMarkers(text);
            if (cleaned != text) dom.replace(child, dom.createText(cleaned));
        }
    }
}

std::string excerptOf(const xmlNode* content) {
    for (const xmlNode* p : selectAll(content, "p")) {
        const std::string text = collapsedText(p);
        // The limit counts code points, not bytes: a paragraph of 40 is passed over, one of 41
        // becomes the excerpt. This skips short lines ahead of the first real paragraph.
        if (utf8Length(text) <= 40) continue;
        return shortened(text, kExcerptChars);
    }
    return {};
}

}  // namespace

qb::Article cleanWikipediaPage(const std::string& html, const std::string& sourceUrl,
                               const qb::ExtractOptions& options, std::vector<std::string>* warnings) {
    const std::string base = baseFor(sourceUrl);
    auto dom = parseHtmlDocument(html);
    addParseWarnings(*dom, warnings);
    const xmlNode* root = dom->root();

    ExtractedPage page;
    // Read before any removal, because the content can be the whole body and then holds the
    // headings too.
    page.title = pageTitle(root);
    // The page's own statement wins over the host name. Without a usable source address the base
    // is the English edition, so the fallback is "en".
    page.language = firstNonEmpty({pageLanguage(root), hostLanguage(base)});

    xmlNode* content = contentRoot(*dom);
    page.direction = declaredDirection(content);
    removeFurniture(*dom, content, options);
    dropLinkSections(*dom, content, options.keepReferences);
    removeHeadingEditMarkers(*dom, content);
    // Has to come before the address pass, which only looks at img elements and would miss the
    // placeholders.
    replaceLazyImages(*dom, content);
    fixWikiImageAddresses(*dom, content, base);
    rebuildWikiFigures(*dom, content);
    replaceFormulas(*dom, content);
    // Taken after the formulas are replaced, so that the excerpt shows the same formula text as
    // the body.
    page.excerpt = excerptOf(content);
    const detail::CleanBody clean = detail::sanitizeNodes(*dom, childNodes(content), options, base);

    page.inputKind = qb::InputKind::wikipedia;
    page.author = "Wikipedia contributors";
    // The caller's address is stored as given, not the base that stood in for it.
    page.sourceUrl = sourceUrl;
    page.siteName = "Wikipedia";
    return assembleArticle(page, clean.body);
}

}  // namespace qb::extract

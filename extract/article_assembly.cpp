/*
 * Turns an extracted page into a finished article and offers helpers that derive a title from a
 * path, a text or a heading. assembleArticle edits the body in place: headings are numbered first,
 * then ids are repaired and in-page links redirected through the id map that the numbering filled.
 * Images, word count, language and direction are read from the result, and the body is serialised
 * only after the last edit. Page strings pass through toValidUtf8 on their way into the article.
 */
#include "extract/article_assembly.h"

#include <map>
#include <set>
#include <string>

#include "core/helpers.h"
#include "core/letter_scripts.h"
#include "core/output_text.h"
#include "core/work_cancel.h"
#include "extract/charset.h"
#include "extract/dom.h"
#include "extract/node_text.h"
#include "extract/selector.h"
#include "extract/text_utils.h"

namespace qb::extract::detail {

namespace {

struct AssemblySelectors {
    SelectorList headings = parseSelector("h1, h2, h3, h4, h5, h6");
    SelectorList withId = parseSelector("[id]");
    SelectorList inPageLink = parseSelector("a[href^=\"#\"]");
    SelectorList img = parseSelector("img");
    SelectorList withDir = parseSelector("[dir]");
};

const AssemblySelectors& sel() {
    // Built on the first call and shared by all later ones; C++ guarantees that this
    // initialisation runs once even with several threads.
    static const AssemblySelectors selectors;
    return selectors;
}

using IdMap = std::map<std::string, std::string>;

// Numbers the headings "sec-1", "sec-2", ..., noting which old ids now lead to which heading,
// and returns the table of contents.
std::vector<qb::TocEntry> numberHeadings(xmlNode* body, IdMap& idMap) {
    std::vector<qb::TocEntry> toc;
    int number = 0;
    WorkCancelPoll poll;
    for (xmlNode* heading : selectAllParsed(body, sel().headings)) {
        poll();
        const std::string newId = "sec-" + std::to_string(++number);
        const std::string oldId = getAttr(heading, "id");
        // With a first heading of id "intro" the map gets intro -> sec-1, which relinkAnchors
        // later uses to turn "#intro" into "#sec-1".
        if (!oldId.empty() && oldId != newId) idMap[oldId] = newId;
        // Anchors inside a heading give up their ids, and links to them lead to the heading
        // itself.
        for (xmlNode* inner : selectAllParsed(heading, sel().withId)) {
            const std::string innerId = getAttr(inner, "id");
            // An empty id names nothing: a bare "#" link must not start pointing at a heading.
            if (!innerId.empty()) idMap[innerId] = newId;
            removeAttr(inner, "id");
        }
        setAttr(heading, "id", newId);
        std::string text = collapsedText(heading);
        // A heading without text still takes a number and an id but gets no entry, so with the
        // second of three empty the contents list sec-1 and sec-3.
        if (!text.empty()) toc.push_back({newId, headingLevel(heading), std::move(text)});
    }
    return toc;
}

bool hasAsciiSpace(const std::string& text) {
    for (char c : text) {
        if (isAsciiSpace(c)) return true;
    }
    return false;
}

// Keeps the first of each id; drops empty ones, ones with blanks, and "sec-" ids off headings.
void repairIds(xmlNode* body) {
    std::set<std::string> kept;
    WorkCancelPoll poll;
    for (xmlNode* el : descendantElements(body)) {
        poll();
        if (!hasAttr(el, "id")) continue;
        const std::string id = getAttr(el, "id");
        // Runs after numberHeadings. A paragraph with id "sec-2" ahead of the second heading would
        // otherwise claim that id first, and the heading would lose its own as a duplicate.
        if (id.empty() || kept.count(id) != 0 || hasAsciiSpace(id) || (id.rfind("sec-", 0) == 0 && !isHeading(el))) {
            removeAttr(el, "id");
        } else {
            kept.insert(id);
        }
    }
}

void relinkAnchors(xmlNode* body, const IdMap& idMap) {
    if (idMap.empty()) return;
    for (xmlNode* a : selectAllParsed(body, sel().inPageLink)) {
        // The selector guarantees the leading "#", so substr(1) is valid. The fragment is decoded
        // because ids are stored plain: "#my%20id" looks up "my id". A link with no entry in the
        // map keeps its href.
        const auto it = idMap.find(percentDecode(getAttr(a, "href").substr(1), false));
        if (it != idMap.end()) setAttr(a, "href", "#" + it->second);
    }
}

std::vector<qb::ArticleImage> listImages(xmlNode* body) {
    std::vector<qb::ArticleImage> images;
    std::set<std::string> listed;
    for (xmlNode* img : selectAllParsed(body, sel().img)) {
        std::string src = getAttr(img, "src");
        // An image used several times is listed once, with the alt text of its first use.
        if (src.empty() || !listed.insert(src).second) continue;
        images.push_back({std::move(src), getAttr(img, "alt")});
    }
    return images;
}

// True when some multi-byte UTF-8 sequence stands in the text, so it is UTF-8 with stray bytes
// rather than a single-byte encoding.
bool holdsUtf8Sequence(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the sequence; plain ASCII, continuation bytes and
        // bytes that cannot lead give 0 and are passed over. C3 A9 counts as a sequence, while E9
        // followed by a space does not.
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4                                  ? 4
                                                                                                    : 0;
        if (length == 0 || i + length > text.size()) continue;
        bool continued = true;
        for (std::size_t k = 1; k < length; ++k) {
            // Continuation bytes have 10 as their top two bits, the range 80 to BF.
            continued = continued && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (continued) return true;
    }
    return false;
}

// The letters of the body's text, counted over the first of them.
qb::LetterTally tallyLetters(const xmlNode* body) {
    qb::LetterTally tally;
    for (const xmlNode* n = body->children; n != nullptr && !tally.complete(); n = nextBelow(body, n)) {
        if (isText(n) && n->content != nullptr) tally.add(reinterpret_cast<const char*>(n->content));
    }
    return tally;
}

// A dir attribute stays only where it turns the direction it would inherit.
void dropInheritedDirections(xmlNode* body, const std::string& bookDirection) {
    for (xmlNode* el : selectAllParsed(body, sel().withDir)) {
        std::string inherited = bookDirection;
        // The nearest dir between the element and the body decides; without one the article's
        // direction applies. Removing a redundant dir changes nothing for elements further in,
        // since the value they then find above is the same.
        for (const xmlNode* up = el->parent; up != nullptr && up != body; up = up->parent) {
            if (up->type == XML_ELEMENT_NODE && hasAttr(up, "dir")) {
                inherited = getAttr(up, "dir");
                break;
            }
        }
        if (getAttr(el, "dir") == inherited) removeAttr(el, "dir");
    }
}

// The declared language, else the one the letters name; the direction declared, else (with no
// language declared either) the letters' own. A direction is stored only where the language
// would say otherwise, so most articles store none; the body keeps a dir only where it turns.
void setLanguageAndDirection(const ExtractedPage& page, xmlNode* body, qb::Article& article) {
    std::string direction = page.direction;
    article.language = qb::trim(toValidUtf8(page.language));
    if (article.language.empty()) {
        const qb::LetterTally letters = tallyLetters(body);
        article.language = letters.language();
        if (direction.empty()) direction = letters.rightToLeft() ? "rtl" : "ltr";
    }
    // Any declared value other than "rtl" counts as left to right here. For a right-to-left
    // language "rtl" is not stored, but "ltr" is. With a declared language and no direction,
    // nothing is stored.
    if (!direction.empty() && (direction == "rtl") != qb::isRightToLeftLanguage(article.language))
        article.direction = direction;
    // Must follow the two assignments above, because isRightToLeft reads the article they fill.
    dropInheritedDirections(body, qb::isRightToLeft(article) ? "rtl" : "ltr");
}

std::string trimmedOr(const std::string& text, const char* fallback) {
    std::string trimmed = qb::trim(toValidUtf8(text));
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

}  // namespace

// Valid text passes unchanged. Otherwise one intact multi-byte sequence marks the text as damaged
// UTF-8 to be repaired; without one, as in "caf" followed by the lone byte E9, it is read as
// Windows-1252, giving "café".
std::string toValidUtf8(const std::string& text) {
    if (isValidUtf8(text)) return text;
    if (holdsUtf8Sequence(text)) return repairUtf8(text);
    return windows1252ToUtf8(text);
}

// The parsed tree lives only for this call; the article keeps strings, not nodes.
qb::Article assembleArticle(const ExtractedPage& page) {
    checkWorkCancel();
    auto dom = parseHtmlFragment(page.bodyHtml);
    checkWorkCancel();
    return assembleArticle(page, dom->body());
}

// Changes the caller's tree: ids, in-page links and dir attributes are rewritten in it.
qb::Article assembleArticle(const ExtractedPage& page, xmlNode* body) {
    qb::Article article;
    IdMap idMap;
    article.toc = numberHeadings(body, idMap);
    repairIds(body);
    relinkAnchors(body, idMap);
    article.images = listImages(body);
    article.wordCount = countWords(body);
    setLanguageAndDirection(page, body, article);
    article.bodyHtml = qb::trim(innerXml(body));

    article.id = qb::newUuid();
    // The title has a fallback text; author, site name and the other plain fields stay empty when
    // the page has none.
    article.title = trimmedOr(page.title, "Untitled");
    article.capturedAt = page.capturedAt.empty() ? qb::nowIso8601() : toValidUtf8(page.capturedAt);
    for (const auto& tag : page.tags) article.tags.push_back(toValidUtf8(tag));
    article.inputKind = page.inputKind;
    article.author = toValidUtf8(page.author);
    article.publishedAt = toValidUtf8(page.publishedAt);
    article.sourceUrl = toValidUtf8(page.sourceUrl);
    article.siteName = toValidUtf8(page.siteName);
    article.excerpt = toValidUtf8(page.excerpt);
    return article;
}

// Takes the last path part under either kind of slash, so "docs/my_report.final.pdf" becomes "my
// report.final". A path ending in a slash gives an empty title.
std::string titleFromPath(const std::string& path) {
    if (path.empty()) return {};
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot and one to eight ASCII letters or digits at the very end.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::size_t length = name.size() - dot - 1;
        // A tail such as "v2 draft" after the last dot holds a space, so it is not taken for an
        // extension and the name stays whole.
        bool extension = length >= 1 && length <= 8;
        for (std::size_t i = dot + 1; extension && i < name.size(); ++i) extension = isAsciiAlnum(name[i]);
        if (extension) name.resize(dot);
    }
    for (char& c : name) {
        if (c == '_') c = ' ';
    }
    return collapseWhitespace(toValidUtf8(name));
}

// Returns the first line that still has text once its marks are gone: for an empty line, then
// "###", then "## Report", the result is "Report".
std::string titleFromFirstLine(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Leading "#" marks and the white space after them go.
        std::size_t pos = start;
        if (pos < end && text[pos] == '#') {
            while (pos < end && text[pos] == '#') ++pos;
            while (pos < end && isAsciiSpace(text[pos])) ++pos;
        }
        const std::string line = qb::trim(toValidUtf8(text.substr(pos, end - pos)));
        if (!line.empty()) {
            return shortened(line, 120);
        }
        // For a last line without a newline this steps past the end of the text and so ends the
        // loop.
        start = end + 1;
    }
    return {};
}

std::string firstHeadingText(const std::string& html) {
    auto dom = parseHtmlFragment(html);
    return firstHeadingText(dom->body());
}

std::string firstHeadingText(const xmlNode* body) {
    // Any level counts, so an h3 standing before the h1 is the one used. If that heading has no
    // text the result is empty; later headings are not tried.
    const xmlNode* heading = findFirstDescendant(body, sel().headings);
    return heading == nullptr ? std::string() : collapsedText(heading);
}

// The order of the candidates is their rank. Only a zero-length string is passed over, so one made
// of blanks would be returned.
std::string firstNonEmpty(const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates) {
        if (!candidate.empty()) return candidate;
    }
    return {};
}

}  // namespace qb::extract::detail

#include "extract/article/article_assembly.h"

#include <map>
#include <set>
#include <string>

#include "core/helpers.h"
#include "core/letter_scripts.h"
#include "core/output_text.h"
#include "core/work_cancel.h"
#include "extract/document/dom.h"
#include "extract/document/node_text.h"
#include "extract/document/selector.h"
#include "extract/text/charset.h"
#include "extract/text/text_utils.h"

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
        if (!oldId.empty() && oldId != newId) idMap[oldId] = newId;
        for (xmlNode* inner : selectAllParsed(heading, sel().withId)) {
            const std::string innerId = getAttr(inner, "id");
            // An empty id names nothing: a bare "#" link must not start pointing at a heading.
            if (!innerId.empty()) idMap[innerId] = newId;
            removeAttr(inner, "id");
        }
        setAttr(heading, "id", newId);
        std::string text = collapsedText(heading);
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
        const auto it = idMap.find(percentDecode(getAttr(a, "href").substr(1), false));
        if (it != idMap.end()) setAttr(a, "href", "#" + it->second);
    }
}

std::vector<qb::ArticleImage> listImages(xmlNode* body) {
    std::vector<qb::ArticleImage> images;
    std::set<std::string> listed;
    for (xmlNode* img : selectAllParsed(body, sel().img)) {
        std::string src = getAttr(img, "src");
        if (src.empty() || !listed.insert(src).second) continue;
        images.push_back({std::move(src), getAttr(img, "alt")});
    }
    return images;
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
    if (!direction.empty() && (direction == "rtl") != qb::isRightToLeftLanguage(article.language))
        article.direction = direction;
    dropInheritedDirections(body, qb::isRightToLeft(article) ? "rtl" : "ltr");
}

std::string trimmedOr(const std::string& text, const char* fallback) {
    std::string trimmed = qb::trim(toValidUtf8(text));
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

}  // namespace

qb::Article assembleArticle(const ExtractedPage& page) {
    checkWorkCancel();
    auto dom = parseHtmlFragment(page.bodyHtml);
    checkWorkCancel();
    return assembleArticle(page, dom->body());
}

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

}  // namespace qb::extract::detail

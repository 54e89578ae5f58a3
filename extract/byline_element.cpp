#include "extract/byline_element.h"

#include <string_view>
#include <unordered_set>

#include "core/helpers.h"
#include "extract/byline_name.h"
#include "extract/byline_words.h"
#include "extract/clean_hidden.h"
#include "extract/content_score.h"
#include "extract/selector.h"
#include "extract/text_utils.h"

namespace qb::extract::detail {

namespace {

// Bylines looked at, at most: a page of very many costs no more than one of a few.
constexpr int kMaxBylinesLooked = 64;
// Bylines read for a name, at most.
constexpr int kMaxBylinesRead = 8;

// Elements whose text is never the article's byline: code, controls and media.
bool isNeverByline(const xmlNode* element) {
    static const std::unordered_set<std::string> kTags = {
        "head",  "script", "style",    "template", "noscript", "iframe", "frame", "frameset", "object",
        "embed", "button", "input",    "select",   "textarea", "svg",    "canvas", "video",   "audio",
        "dialog"};
    return kTags.count(tagName(element)) > 0;
}

// True when the byline stands in a figure's caption that says more than the byline does: a credit
// beside what the caption says of the picture ("The wall at dawn. Photograph by John Roe"). An
// author's card, a figure whose caption is the author's name, holds a byline.
bool isPictureCredit(const xmlNode* byline, std::size_t bylineLength) {
    const xmlNode* caption = byline;
    while (caption != nullptr && isElement(caption) && !hasTag(caption, "figcaption") && !hasTag(caption, "figure")) {
        caption = caption->parent;
    }
    if (caption == nullptr || !isElement(caption)) return false;
    // Counted only as far as the byline's length: a long caption costs what a short one does.
    CollapsedLength length;
    for (const xmlNode* cur = caption->children; cur != nullptr && length.count() <= bylineLength;
         cur = nextBelow(caption, cur)) {
        if (isText(cur) && cur->content != nullptr) length.add(reinterpret_cast<const char*>(cur->content));
    }
    return length.count() > bylineLength;
}

// Navigation, and a page header that holds it, hold a byline only as markup says so
// (rel="author", itemprop="author"), never by a class name: a menu's "Authors" entry or a
// header's "author-login" is none.
bool isNavigation(const xmlNode* element) {
    static const SelectorList navigation = parseSelector("nav, menu");
    if (hasTag(element, "nav") || hasTag(element, "menu")) return true;
    return hasTag(element, "header") && findFirstDescendant(element, navigation) != nullptr;
}

bool isOtherContentPart(std::string_view part, std::string_view next) {
    static const std::unordered_set<std::string_view> kParts = {
        "comment",   "comments",   "commentlist", "disqus",     "respond",  "replies",    "reply",
        "discussion", "coral",     "related",     "recommended", "recommendations", "readmore", "popular",
        "trending",  "upnext",     "outbrain",    "taboola",    "revcontent", "zergnet", "mgid",
        "teads",     "promo",      "promoted",    "promotion",  "sponsor",  "sponsored",  "ad",
        "ads",       "advert",     "advertisement", "advertising", "newsletter", "popup", "modal",
        "authorbio"};
    if (kParts.count(part) > 0) return true;
    if (part == "more") return next == "stories" || next == "articles" || next == "news" || next == "from";
    if (part == "most") return next == "read" || next == "popular" || next == "viewed";
    if (part == "author") return next == "bio";
    return false;
}

// True when the element's first class name or its id names a block of other people's words:
// comments, related or promoted stories, advertising, newsletter boxes, an author's bio box. A
// later class name only says how the block looks ("story-layout story-layout--newsletter").
bool namesOtherContent(const xmlNode* element) {
    const auto names = [](const std::string& token) {
        const std::vector<std::string> parts = splitAt(qb::toLowerAscii(token), '-');
        std::vector<std::string> all;
        for (const std::string& part : parts) {
            for (std::string& piece : splitAt(part, '_')) all.push_back(std::move(piece));
        }
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (isOtherContentPart(all[i], i + 1 < all.size() ? std::string_view(all[i + 1]) : std::string_view())) {
                return true;
            }
        }
        return false;
    };
    const std::vector<std::string> classes = classList(element);
    if (!classes.empty() && names(classes.front())) return true;
    const std::string id = getAttr(element, "id");
    return !id.empty() && id.size() < 256 && names(id);
}

const SelectorList& keepSelector() {
    static const SelectorList list = parseSelector("article, main, [itemprop=\"articleBody\"]");
    return list;
}

// Code points of the text below the element that cleaning keeps: the page's own text without the
// fixed tags of the first pass and hidden elements.
std::size_t keptTextLength(const xmlNode* root) {
    CollapsedLength length;
    for (const xmlNode* cur = root->children; cur != nullptr;) {
        if (isElement(cur) && (isRemovedTag(cur) || isHiddenElement(cur))) {
            cur = nextPastSubtree(root, cur);
            continue;
        }
        if (isText(cur) && cur->content != nullptr) length.add(reinterpret_cast<const char*>(cur->content));
        cur = nextBelow(root, cur);
    }
    return length.count();
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the name holds "author" (ASCII case aside) as the author, not in "authoring",
// "authority" or "authorize": an anchor "ref-AUTHORING" in a list of references is no byline.
bool namesAuthor(std::string_view name) {
    constexpr std::string_view kAuthor = "author";
    for (std::size_t at = 0; at + kAuthor.size() <= name.size(); ++at) {
        std::size_t k = 0;
        while (k < kAuthor.size() && lowerAscii(name[at + k]) == kAuthor[k]) ++k;
        if (k < kAuthor.size()) continue;
        const std::size_t end = at + k;
        const auto next = [&](std::size_t i) { return end + i < name.size() ? lowerAscii(name[end + i]) : '\0'; };
        // "authoring", "authority", "authorize", "authorise", "authorisation".
        const bool otherWord =
            next(0) == 'i' && ((next(1) == 'n' && next(2) == 'g') || next(1) == 't' || next(1) == 'z' ||
                               (next(1) == 's' && (next(2) == 'e' || next(2) == 'a')));
        if (!otherWord) return true;
    }
    return false;
}

bool isMarkedByline(const xmlNode* element) {
    std::string copy;
    return attrView(element, "rel", copy) == "author" ||
           attrView(element, "itemprop", copy).find("author") != std::string_view::npos;
}

// True for a link to an author's page right after a "By" that no class marks as a byline: "By <a
// href="/author/jane-doe/">Jane Doe</a>".
bool isByAuthorLink(const xmlNode* element) {
    if (!hasTag(element, "a") || !isAuthorPage(getAttr(element, "href"))) return false;
    const xmlNode* before = element->prev;
    while (before != nullptr && before->type == XML_COMMENT_NODE) before = before->prev;
    if (before == nullptr || !isText(before) || before->content == nullptr) return false;
    const std::string_view text(reinterpret_cast<const char*>(before->content));
    constexpr std::size_t kMaxByBytes = 32;
    if (text.size() > kMaxByBytes) return false;
    const std::vector<std::string> words = splitWords(std::string(text));
    if (words.size() != 1) return false;
    const std::string by = foldedWord(words.front());
    return by == "by" || by == "von" || by == "par" || by == "por";
}

// Walks the root's elements in document order and calls take(byline) for each byline (an element
// that isCandidate accepts) outside the blocks passed over, until take returns true or
// kMaxBylinesLooked were looked at. A byline that take turned down is passed over with what it
// holds. withEmpty offers bylines without text too, whose name lies in markup (a link element's
// content).
template <class IsCandidate, class Take>
void forEachByline(xmlNode* root, bool withEmpty, IsCandidate isCandidate, Take take) {
    if (root == nullptr) return;
    std::size_t rootLength = 0;
    bool measured = false;
    int looked = 0;
    const xmlNode* navigationEnd = nullptr;  // the node after the navigation being walked
    for (xmlNode* cur = root->children; cur != nullptr;) {
        if (cur == navigationEnd) navigationEnd = nullptr;
        if (!isElement(cur)) {
            cur = nextBelow(root, cur);
            continue;
        }
        bool passOver = isNeverByline(cur) || isHiddenElement(cur);
        if (!passOver && navigationEnd == nullptr && isNavigation(cur)) {
            navigationEnd = nextPastSubtree(root, cur);
            if (navigationEnd == nullptr) navigationEnd = root;  // the rest of the walk
        }
        if (!passOver && namesOtherContent(cur) && !hasTag(cur, "main") && !hasTag(cur, "article") &&
            findFirstDescendant(cur, keepSelector()) == nullptr) {
            if (!measured) {
                rootLength = keptTextLength(root);
                measured = true;
            }
            const double length = static_cast<double>(textLength(cur));
            passOver = !(length > 0.4 * static_cast<double>(rootLength) && length > 500.0);
        }
        const bool candidate = navigationEnd != nullptr ? isMarkedByline(cur) : isCandidate(cur);
        if (!passOver && candidate) {
            if (++looked > kMaxBylinesLooked) return;
            const std::size_t length = textLength(cur);
            if (length <= kMaxBylineLength && (length >= 1 || withEmpty) && !isPictureCredit(cur, length)) {
                if (take(cur)) return;
                passOver = true;
            }
        }
        cur = passOver ? nextPastSubtree(root, cur) : nextBelow(root, cur);
    }
}

}  // namespace

bool classNamesAuthor(const xmlNode* element) {
    for (const std::string& token : classList(element)) {
        const std::size_t cut = token.find_last_of("-_");
        if (equalsNoCase(cut == std::string::npos ? token : token.substr(cut + 1), "author")) return true;
    }
    return false;
}

bool isBylineCandidate(const xmlNode* element) {
    if (isMarkedByline(element) || classOrIdHolds(element, {"byline", "dateline", "writtenby"})) return true;
    std::string copy;
    return namesAuthor(attrView(element, "class", copy)) || namesAuthor(attrView(element, "id", copy));
}

xmlNode* findByline(xmlNode* root) {
    xmlNode* found = nullptr;
    forEachByline(root, false, isBylineCandidate, [&found](xmlNode* byline) {
        found = byline;
        return true;
    });
    return found;
}

std::string pageBylineName(xmlNode* root) {
    std::string name;
    int read = 0;
    const auto take = [&](xmlNode* byline) {
        name = bylineName(byline);
        return !name.empty() || ++read >= kMaxBylinesRead;
    };
    forEachByline(root, true, isBylineCandidate, take);
    if (name.empty()) {
        read = 0;
        forEachByline(root, false, isByAuthorLink, take);
    }
    return name;
}

}  // namespace qb::extract::detail

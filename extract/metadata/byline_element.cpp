#include "extract/metadata/byline_element.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "core/helpers.h"
#include "extract/document/block_element.h"
#include "extract/document/hidden_elements.h"
#include "extract/document/selector.h"
#include "extract/metadata/byline_name.h"
#include "extract/metadata/byline_words.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// Bylines looked at, at most: a page of very many costs no more than one of a few.
constexpr int kMaxBylinesLooked = 64;
// Bylines read for a name, at most.
constexpr int kMaxBylinesRead = 8;

// Elements whose text is never the article's byline: code, controls, media, and quoted words.
bool isNeverByline(const xmlNode* element) {
    static const std::unordered_set<std::string> kTags = {
        "head",  "script", "style",    "template", "noscript", "iframe", "frame", "frameset", "object",
        "embed", "button", "input",    "select",   "textarea", "svg",    "canvas", "video",   "audio",
        "dialog", "blockquote", "q"};
    return kTags.count(tagName(element)) > 0;
}

bool namesAuthor(std::string_view name);

// True when the element is or holds a link to an author's page (or one that rel="author" marks).
bool linksToAuthor(const xmlNode* element) {
    constexpr int kMaxNodes = 64;
    int seen = 0;
    for (const xmlNode* cur = element; cur != nullptr && seen < kMaxNodes; cur = nextBelow(element, cur), ++seen) {
        if (!isElement(cur) || !hasTag(cur, "a")) continue;
        std::string copy;
        if (attrView(cur, "rel", copy) == "author" || isAuthorPage(getAttr(cur, "href"))) return true;
    }
    return false;
}

// True when the byline stands in a figure's caption, as a credit or an attribution: beside what
// the caption says of the picture ("The wall at dawn. Photograph by John Roe"), or alone
// ("<span class="image-author">John Roe</span>", a pull quote's speaker). An author's card, a
// figure whose caption is the byline alone, classed as the author's or linking to the author's
// page, holds a byline.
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
    if (length.count() > bylineLength) return true;
    // An author's card: the figure, or its caption, is classed as the author's, or the byline
    // links to the author's page.
    const xmlNode* figure = caption;
    for (int up = 0; figure != nullptr && isElement(figure) && !hasTag(figure, "figure") && up < 2; ++up) {
        figure = figure->parent;
    }
    std::string copy;
    for (const xmlNode* e : {caption, figure}) {
        if (e != nullptr && isElement(e) && namesAuthor(attrView(e, "class", copy))) return false;
    }
    return !linksToAuthor(byline);
}

// True when an element below the root (the root too), among the first kMaxNodes, is one that
// `is` accepts.
template <class Is>
bool holdsNear(const xmlNode* root, Is is) {
    constexpr int kMaxNodes = 128;
    int seen = 0;
    for (const xmlNode* cur = root; cur != nullptr && seen < kMaxNodes; cur = nextBelow(root, cur), ++seen) {
        if (isElement(cur) && is(cur)) return true;
    }
    return false;
}

// True when the byline is the credit of a picture under a licence ("Photo: John Roe / CC BY
// 2.0"): its line (the block it stands in) holds a link that rel="license" marks, and that line
// or the block around it a picture. A licence of the article itself beside its byline is none.
bool isLicenceCredit(const xmlNode* byline) {
    constexpr int kMaxSteps = 4;
    const xmlNode* line = byline;
    for (int up = 0; line != nullptr && isElement(line) && !isBlockElement(line) && up < kMaxSteps; ++up) {
        line = line->parent;
    }
    if (line == nullptr || !isElement(line)) return false;
    const bool licence = holdsNear(line, [](const xmlNode* e) {
        std::string copy;
        if (!hasTag(e, "a")) return false;
        for (const std::string& token : splitWords(std::string(attrView(e, "rel", copy)))) {
            if (equalsNoCase(token, "license")) return true;
        }
        return false;
    });
    const xmlNode* around = isElement(line->parent) ? line->parent : line;
    return licence && holdsNear(around, [](const xmlNode* e) { return hasTag(e, "img") || hasTag(e, "picture"); });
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
        "authorbio", "license",    "licence"};
    if (kParts.count(part) > 0) return true;
    if (part == "more") return next == "stories" || next == "articles" || next == "news" || next == "from";
    if (part == "most") return next == "read" || next == "popular" || next == "viewed";
    if (part == "author") return next == "bio";
    return false;
}

// True when the element's first class name or its id names a block of other people's words:
// comments, related or promoted stories, advertising, newsletter boxes, an author's bio box, a
// picture's licence. A later class name only says how the block looks ("story-layout
// story-layout--newsletter").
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

// True for a part of a class name that, before "author", names someone else's role: the maker
// of a picture, the speaker of a quote, a testimonial's client, the writer of a story in a list.
bool isOtherRolePart(std::string_view part) {
    static const std::unordered_set<std::string_view> kParts = {
        "photo",     "photos",   "image",       "img",        "picture", "pic",     "foto",
        "caption",   "credit",   "quote",       "quotation",  "pullquote", "blockquote", "testimonial",
        "review",    "comment",  "reply",       "list",       "teaser",  "related", "video"};
    return kParts.count(part) > 0;
}

// True when a class name or id says "author" (ASCII case aside) as the article's author: not in
// "authoring", "authority" or "authorize" (an anchor "ref-AUTHORING" in a list of references is
// no byline), nor after a part that names someone else's role ("photo-author", "quote-author",
// "testimonial-author", "news-list-author").
bool namesAuthor(std::string_view name) {
    constexpr std::string_view kAuthor = "author";
    std::size_t partStart = 0;  // where the part that holds `at` begins
    bool otherRole = false;     // a part before it names someone else's role
    for (std::size_t at = 0; at + kAuthor.size() <= name.size(); ++at) {
        if (name[at] == '-' || name[at] == '_' || name[at] == ' ') {
            const std::string part = qb::toLowerAscii(std::string(name.substr(partStart, at - partStart)));
            otherRole = name[at] != ' ' && (otherRole || isOtherRolePart(part));
            partStart = at + 1;
            continue;
        }
        std::size_t k = 0;
        while (k < kAuthor.size() && lowerAscii(name[at + k]) == kAuthor[k]) ++k;
        if (k < kAuthor.size()) continue;
        const std::size_t end = at + k;
        const auto next = [&](std::size_t i) { return end + i < name.size() ? lowerAscii(name[end + i]) : '\0'; };
        // "authoring", "authority", "authorize", "authorise", "authorisation".
        const bool otherWord =
            next(0) == 'i' && ((next(1) == 'n' && next(2) == 'g') || next(1) == 't' || next(1) == 'z' ||
                               (next(1) == 's' && (next(2) == 'e' || next(2) == 'a')));
        if (!otherWord && !otherRole) return true;
    }
    return false;
}

// True when the element's itemprop says it is something other than a byline: a headline, a date,
// the publisher, a comment. Markup that says what an element is wins over its class name.
bool markedAsOther(const xmlNode* element) {
    static const std::unordered_set<std::string> kOther = {
        "headline",      "alternativeHeadline", "description", "articleSection", "articleBody",
        "datePublished", "dateModified",        "dateCreated", "publisher",      "comment",
        "keywords",      "about",               "caption",     "copyrightHolder", "sourceOrganization"};
    std::string copy;
    for (const std::string& token : splitWords(std::string(attrView(element, "itemprop", copy)))) {
        if (kOther.count(token) > 0) return true;
    }
    return false;
}

// True for an item of other people's words, or the publisher's, with all it holds: a comment by
// its type ("https://schema.org/Comment"), or an item that itemprop marks as the publisher or a
// comment, whatever its class or the class of the block around it says.
bool isOtherItem(const xmlNode* element) {
    std::string copy;
    for (const std::string& token : splitWords(std::string(attrView(element, "itemprop", copy)))) {
        if (token == "publisher" || token == "comment") return true;
    }
    if (!hasAttr(element, "itemscope")) return false;
    for (const std::string& type : splitWords(std::string(attrView(element, "itemtype", copy)))) {
        const std::string_view name = std::string_view(type).substr(type.find_last_of('/') + 1);
        if (name == "Comment" || name == "UserComments") return true;
    }
    return false;
}

bool isMarkedByline(const xmlNode* element) {
    std::string copy;
    return attrView(element, "rel", copy) == "author" ||
           attrView(element, "itemprop", copy).find("author") != std::string_view::npos;
}

// The node before `node` in document order, in the walk back that nearHeadline and opensLine
// make: an element comes after the nodes it holds, and code, controls and media are not entered.
// Null at the root.
const xmlNode* previousNode(const xmlNode* node) {
    if (node->prev == nullptr) return node->parent != nullptr && isElement(node->parent) ? node->parent : nullptr;
    const xmlNode* cur = node->prev;
    while (isElement(cur) && cur->last != nullptr && !isNeverByline(cur)) cur = cur->last;
    return cur;
}

// The node after `node` in document order, in the walk forward that nearHeadline makes: code,
// controls and media are not entered. Null past the end of the document.
const xmlNode* nextNode(const xmlNode* node) {
    if (isElement(node) && node->children != nullptr && !isNeverByline(node)) return node->children;
    for (; node != nullptr; node = node->parent) {
        if (node->next != nullptr) return node->next;
    }
    return nullptr;
}

// The text between a byline and the page's headline, read one text node at a time: it is short
// enough while all but its longest block (a standfirst, of any length) is a few lines.
class HeadlineGap {
public:
    // Counts the node's text; false once the gap is too wide.
    bool add(const xmlNode* text) {
        const xmlNode* block = enclosingBlock(text);
        if (block != block_) {
            longest_ = std::max(longest_, current_);
            current_ = 0;
            block_ = block;
        }
        // A node's text past what could still be close is not read.
        const std::string_view content(reinterpret_cast<const char*>(text->content));
        const std::size_t length = collapsedLength(content.substr(0, 4 * (kMaxStandfirst + kMaxGap)));
        current_ += length;
        total_ += length;
        return total_ <= kMaxStandfirst + kMaxGap && total_ - std::max(longest_, current_) <= kMaxGap;
    }

private:
    static constexpr std::size_t kMaxGap = 400;          // code points beside the standfirst
    static constexpr std::size_t kMaxStandfirst = 1500;  // code points of the standfirst

    static const xmlNode* enclosingBlock(const xmlNode* node) {
        constexpr int kMaxLevels = 16;
        const xmlNode* cur = node->parent;
        for (int level = 0; level < kMaxLevels && isElement(cur); ++level, cur = cur->parent) {
            if (isBlockElement(cur)) return cur;
        }
        return node->parent;
    }

    const xmlNode* block_ = nullptr;
    std::size_t current_ = 0;  // code points of block_ met so far
    std::size_t longest_ = 0;  // code points of the longest block before it
    std::size_t total_ = 0;
};

// True when the element stands close to the page's headline (an h1): a standfirst and a line or
// two at most stand between them, the byline mostly below it, some pages' above it. A list of other
// stories or of books further down the page never does.
bool nearHeadline(const xmlNode* element) {
    constexpr int kMaxSteps = 256;  // nodes walked, each way
    HeadlineGap gap;
    const xmlNode* cur = element;
    for (int step = 0; step < kMaxSteps; ++step) {
        // Walking back, an element is met after what it holds; its tag is checked on the way down.
        const bool down = cur->prev != nullptr;
        if (down) {
            for (const xmlNode* e = cur->prev; isElement(e); e = e->last) {
                if (headingLevel(e) == 1) return true;
                if (e->last == nullptr || isNeverByline(e)) break;
            }
        }
        cur = previousNode(cur);
        if (cur == nullptr) break;
        if (down && isText(cur) && cur->content != nullptr && !gap.add(cur)) break;
    }
    HeadlineGap ahead;
    cur = element;
    for (int step = 0; step < kMaxSteps; ++step) {
        cur = nextNode(cur);
        if (cur == nullptr) return false;
        if (isElement(cur) && headingLevel(cur) == 1) return true;
        if (isText(cur) && cur->content != nullptr && !isAncestorOrSelf(element, cur) && !ahead.add(cur)) return false;
    }
    return false;
}

// True when no text stands before the node in its line (the block around it): "By" opens a
// byline, where "Devotions by" or "Tides and us By" name a book's or a story's author.
bool opensLine(const xmlNode* node) {
    constexpr int kMaxSteps = 32;
    const xmlNode* cur = node;
    for (int step = 0; step < kMaxSteps; ++step) {
        if (cur->prev == nullptr) {
            cur = cur->parent;
            if (cur == nullptr || !isElement(cur) || isBlockElement(cur)) return cur != nullptr;
            continue;
        }
        if (isBlockElement(cur->prev) || hasTag(cur->prev, "br")) return true;
        cur = previousNode(cur);
        if (isText(cur) && hasVisibleText(cur)) return false;
    }
    return false;
}

// True for a link to an author's page right after a "By" that opens its line, close to the page's
// headline, where no class marks a byline: "By <a href="/author/jane-doe/">Jane Doe</a>".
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
    return (by == "by" || by == "von" || by == "par" || by == "por") && opensLine(before) && nearHeadline(element);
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
        bool passOver = isNeverByline(cur) || isHiddenElement(cur) || isOtherItem(cur);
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
            if (length <= kMaxBylineLength && (length >= 1 || withEmpty) && !isPictureCredit(cur, length) &&
                !isLicenceCredit(cur)) {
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
        if (equalsNoCase(cut == std::string::npos ? token : token.substr(cut + 1), "author") && namesAuthor(token)) {
            return true;
        }
    }
    return false;
}

bool isBylineCandidate(const xmlNode* element) {
    if (isMarkedByline(element)) return true;
    if (markedAsOther(element)) return false;
    if (classOrIdHolds(element, {"byline", "dateline", "writtenby"})) return true;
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
    Asides asides = Asides::passedOver;
    const auto take = [&](xmlNode* byline) {
        name = bylineName(byline, asides);
        return !name.empty() || ++read >= kMaxBylinesRead;
    };
    forEachByline(root, true, isBylineCandidate, take);
    if (name.empty()) {
        read = 0;
        forEachByline(root, false, isByAuthorLink, take);
    }
    if (name.empty()) {
        read = 0;
        asides = Asides::read;
        forEachByline(root, true, isBylineCandidate, take);
    }
    return name;
}

}  // namespace qb::extract::detail

#include "extract/metadata/byline_link.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "extract/document/block_element.h"
#include "extract/metadata/byline_element.h"
#include "extract/metadata/byline_name.h"
#include "extract/metadata/byline_words.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// Ancestors looked at for the blocks a link stands in.
constexpr int kMaxLevels = 32;
// The longest line a byline stands in, in code points.
constexpr std::size_t kMaxLineLength = 3 * kMaxBylineLength;
// Nodes of a line or a card read, at most: one of more is no line or card.
constexpr int kMaxNodes = 128;

// Counts the text of nodes, a subtree at a time, up to a bound of code points and one of nodes.
class BoundedText {
public:
    explicit BoundedText(std::size_t limit) : limit_(limit) {}

    // Adds the text below the node (the node too); false once past either bound.
    bool add(const xmlNode* root) {
        for (const xmlNode* cur = root; cur != nullptr && within(); cur = nextBelow(root, cur)) {
            ++nodes_;
            if (isText(cur) && cur->content != nullptr) length_.add(reinterpret_cast<const char*>(cur->content));
        }
        return within();
    }
    bool within() const { return nodes_ <= kMaxNodes && length_.count() <= limit_; }

private:
    std::size_t limit_;
    CollapsedLength length_;
    int nodes_ = 0;
};

// The node before `node` in document order, in the walk back that opensWithin makes: an element
// comes after the nodes it holds, and code, controls and media are not entered. Null at the root.
const xmlNode* previousNode(const xmlNode* node) {
    if (node->prev == nullptr) return node->parent != nullptr && isElement(node->parent) ? node->parent : nullptr;
    const xmlNode* cur = node->prev;
    while (isElement(cur) && cur->last != nullptr && !isNeverByline(cur)) cur = cur->last;
    return cur;
}

// True when no text stands before the node in its line: in the block around it, or after the line
// break before it. With `within`, in that element instead (a list item), whatever blocks and line
// breaks stand before the node inside it.
bool opensWithin(const xmlNode* node, const xmlNode* within = nullptr) {
    constexpr int kMaxSteps = 64;
    const xmlNode* cur = node;
    for (int step = 0; step < kMaxSteps; ++step) {
        if (cur->prev == nullptr) {
            cur = cur->parent;
            if (cur == nullptr || !isElement(cur)) return false;
            if (within != nullptr ? cur == within : isBlockElement(cur)) return true;
            continue;
        }
        if (within == nullptr && (isBlockElement(cur->prev) || hasTag(cur->prev, "br"))) return true;
        cur = previousNode(cur);
        if (cur == nullptr) return false;
        if (isText(cur) && hasVisibleText(cur)) return false;
    }
    return false;
}

// True when the word, folded, may stand before "by" in a byline's line: a lead ("Posted",
// "Written", "Publié"), a writer's label, or part of a date ("on May 2, 2024").
bool isBylineLeadWord(const std::string& word) {
    const std::string folded = foldedWord(word);
    if (folded.empty() || isNumberWord(word) || folded == "written" || folded == "erstellt") return true;
    constexpr unsigned kLead = kLeadWord | kWriterWord | kMonthWord | kWeekdayWord | kClockWord | kConnectorWord;
    return (bylineWordKinds(folded) & kLead) != 0;
}

// The "By" before a link: the text right before it ends in a word for by.
struct ByWord {
    const xmlNode* text = nullptr;  // the text that holds it
    bool found = false;
    bool alone = false;  // the text is that word alone
    bool lead = false;   // the words before it in the text lead a byline ("Posted by", "Written by")
};

ByWord byWordBefore(const xmlNode* link) {
    const xmlNode* before = link->prev;
    while (before != nullptr && before->type == XML_COMMENT_NODE) before = before->prev;
    if (before == nullptr || !isText(before) || before->content == nullptr) return {};
    constexpr std::size_t kMaxTail = 64;  // bytes read from the end of the text
    std::string_view text(reinterpret_cast<const char*>(before->content));
    const bool whole = text.size() <= kMaxTail;
    if (!whole) text.remove_prefix(text.size() - kMaxTail);
    const std::vector<std::string> words = splitWords(std::string(text));
    if (words.empty()) return {};
    const std::string by = foldedWord(words.back());
    if (by != "by" && by != "von" && by != "par" && by != "por") return {};
    ByWord result;
    result.text = before;
    result.found = true;
    result.alone = whole && words.size() == 1;
    result.lead = whole && std::all_of(words.begin(), words.end() - 1, isBylineLeadWord);
    return result;
}

// Where a link stands: the nearest list item, and whether in an aside.
struct Place {
    const xmlNode* item = nullptr;
    bool aside = false;
};

Place placeOf(const xmlNode* link) {
    Place place;
    const xmlNode* cur = parentElement(link);
    for (int up = 0; cur != nullptr && up < kMaxLevels && !hasTag(cur, "body"); ++up, cur = parentElement(cur)) {
        std::string copy;
        if (hasTag(cur, "aside") || attrView(cur, "role", copy) == "complementary") place.aside = true;
        if (hasTag(cur, "li") && place.item == nullptr) place.item = cur;
    }
    return place;
}

// True when the link holds a heading, or a heading below `card` holds it.
bool isHeadingLink(const xmlNode* link, const xmlNode* card) {
    for (const xmlNode* p = parentElement(link); p != nullptr && p != card; p = parentElement(p)) {
        if (headingLevel(p) >= 2) return true;
    }
    constexpr int kMaxHeld = 32;  // nodes of the link looked at
    int seen = 0;
    for (const xmlNode* cur = link->children; cur != nullptr && seen < kMaxHeld; cur = nextBelow(link, cur), ++seen) {
        if (headingLevel(cur) >= 2) return true;
    }
    return false;
}

// True when no sibling of the node holds text on the side `next` says, up to a line break or a
// block.
bool sideIsBlank(const xmlNode* node, bool next) {
    constexpr int kMaxSiblings = 16;
    int seen = 0;
    for (const xmlNode* cur = next ? node->next : node->prev; cur != nullptr; cur = next ? cur->next : cur->prev) {
        if (++seen > kMaxSiblings) return false;
        if (isBlockElement(cur) || hasTag(cur, "br")) return true;
        if (hasVisibleText(cur)) return false;
    }
    return true;
}

// True when the element stands on a line of its own inside `card`: no text beside it up to a line
// break or a block on either side.
bool standsAlone(const xmlNode* element, const xmlNode* card) {
    const xmlNode* top = element;
    for (int up = 0; up < 4 && top->parent != card && isElement(top->parent) && !isBlockElement(top->parent) &&
                     sideIsBlank(top, false) && sideIsBlank(top, true);
         ++up) {
        top = top->parent;
    }
    return sideIsBlank(top, false) && sideIsBlank(top, true);
}

// True for a link to another story that heads a card: in or around a heading, or on a line of its
// own before the byline. Links to an author's page, a category, the page itself (rel="bookmark")
// or a place in the page head nothing.
bool isHeadlineLink(const xmlNode* a, const xmlNode* card, const xmlNode* byline, bool beforeByline) {
    if (a == byline) return false;
    std::string copy;
    const std::string_view href = attrView(a, "href", copy);
    if (href.empty() || href.front() == '#') return false;
    if (isAuthorPage(std::string(href))) return false;
    for (const std::string& rel : splitWords(std::string(attrView(a, "rel", copy)))) {
        if (equalsNoCase(rel, "bookmark") || equalsNoCase(rel, "author")) return false;
    }
    return (isHeadingLink(a, card) || (beforeByline && standsAlone(a, card))) && !isCategoryLink(a);
}

// True when the link stands in a card of another story: a small block around it (a few lines)
// that holds another story's headline link and not the page's headline (an h1).
bool inOtherStoryCard(const xmlNode* link) {
    constexpr int kMaxCardLevels = 6;
    constexpr std::size_t kMaxCardLength = 600;  // code points
    const xmlNode* card = parentElement(link);
    for (int up = 0; card != nullptr && up < kMaxCardLevels && !hasTag(card, "body"); ++up, card = parentElement(card)) {
        // A block past a card's size is no card, nor is any around it.
        BoundedText size(kMaxCardLength);
        if (!size.add(card)) return false;
        bool beforeLink = true;
        for (const xmlNode* cur = card->children; cur != nullptr; cur = nextBelow(card, cur)) {
            if (headingLevel(cur) == 1) return false;
        }
        for (const xmlNode* cur = card->children; cur != nullptr; cur = nextBelow(card, cur)) {
            if (cur == link) beforeLink = false;
            if (hasTag(cur, "a") && isHeadlineLink(cur, card, link, beforeLink)) return true;
        }
    }
    return false;
}

// True when the text from the link to the end of its line (a line break or a block) is at most
// `limit` code points.
bool restOfLineWithin(const xmlNode* link, std::size_t limit) {
    BoundedText rest(limit);
    if (!rest.add(link)) return false;
    const xmlNode* cur = link;
    for (int up = 0; up < kMaxLevels && isElement(cur) && !isBlockElement(cur); ++up, cur = cur->parent) {
        for (const xmlNode* next = cur->next; next != nullptr; next = next->next) {
            if (isBlockElement(next) || hasTag(next, "br")) return true;
            if (!rest.add(next)) return false;
        }
    }
    return true;
}

// The first name of a list of names ("Jane Doe" of "Jane Doe, John Roe" or "Jane Doe and John
// Roe"), folded.
std::string firstNameFolded(const std::string& names) {
    std::string first;
    for (const std::string& word : splitWords(names)) {
        if (isJoinerWord(word)) break;
        appendFoldedWord(first, word);
        if (word.back() == ',') break;
    }
    return first;
}

// True when the block the link stands in reads as a byline that names the link's author first:
// "Posted in <a>Harbour</a> by <a>Jane Doe</a>", not "<em>Devotions</em> by <a>Mary Oliver</a>".
bool readsAsByline(const xmlNode* link) {
    const xmlNode* line = parentElement(link);
    for (int up = 0; line != nullptr && up < kMaxLevels && !isBlockElement(line); ++up) line = parentElement(line);
    BoundedText size(kMaxLineLength);
    if (line == nullptr || hasTag(line, "body") || !size.add(line)) return false;
    const std::string name = foldedWord(collapsedText(link));
    return !name.empty() && firstNameFolded(lineName(line)) == name;
}

}  // namespace

bool isByAuthorLink(const xmlNode* element) {
    if (!hasTag(element, "a") || !isAuthorPage(getAttr(element, "href"))) return false;
    const ByWord by = byWordBefore(element);
    if (!by.found) return false;
    const Place place = placeOf(element);
    if (place.aside) return false;
    // A list of other pieces names each one's writer after its title; a list of the page's
    // details opens an item with "By".
    if (place.item != nullptr && !(by.alone && opensWithin(by.text, place.item))) return false;
    if (inOtherStoryCard(element)) return false;
    // "By" opening its line: the byline runs from there to the line's end.
    if (by.alone && opensWithin(by.text)) return restOfLineWithin(element, kMaxBylineLength);
    // After other words, the line reads as a byline: "Posted in <a>Harbour</a> by", not "Edited
    // by" or "<em>Devotions</em> by".
    return by.lead && readsAsByline(element);
}

}  // namespace qb::extract::detail

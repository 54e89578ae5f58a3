#include "extract/content/running_text.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/output_text.h"
#include "core/utf8_codec.h"
#include "extract/content/content_score.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

std::string_view textOf(const xmlNode* node) {
    if (!isText(node) || node->content == nullptr) return {};
    return reinterpret_cast<const char*>(node->content);
}

// True when the text holds a letter of any script; digits alone ("(3)") are no sentence.
bool holdsLetter(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t size = qb::detail::utf8SequenceAt(text, pos, &cp);
        if (size == 0) {
            ++pos;
            continue;
        }
        if (qb::isLetterOrDigit(cp) && !(cp >= U'0' && cp <= U'9')) return true;
        pos += size;
    }
    return false;
}

// True when the text ends a sentence or ends one and goes on.
bool holdsSentenceEnd(std::string_view text) {
    static constexpr std::string_view kInnerEnds[] = {". ", "! ", "? ", "\u3002", "\uff01", "\uff1f"};
    if (endsSentence(text)) return true;
    return std::any_of(std::begin(kInnerEnds), std::end(kInnerEnds),
                       [text](std::string_view end) { return text.find(end) != std::string_view::npos; });
}

// True when everything below the element is phrasing content and its text has a letter or digit.
bool isInlineWithWords(const xmlNode* element) {
    bool words = false;
    for (const xmlNode* cur = element->children; cur != nullptr; cur = nextBelow(element, cur)) {
        if (isElement(cur) && !isPhrasingElement(cur)) return false;
        words = words || hasLetterOrDigit(textOf(cur));
    }
    return words;
}

// The nearest block around the element: its nearest ancestor that is not phrasing content, the
// root at most.
const xmlNode* blockAround(const xmlNode* element, const xmlNode* root) {
    const xmlNode* block = parentElement(element);
    while (block != nullptr && block != root && isPhrasingElement(block)) block = parentElement(block);
    return block;
}

}  // namespace

// True when the element's text has a paragraph's length and ends a sentence, or ends one and
// goes on.
bool holdsParagraphSentence(const xmlNode* element) {
    if (textLength(element) < kMinParagraphLength) return false;
    for (const xmlNode* cur = element->children; cur != nullptr; cur = nextBelow(element, cur)) {
        if (holdsSentenceEnd(textOf(cur))) return true;
    }
    return false;
}

bool isPhrasingElement(const xmlNode* node) {
    // Sorted, for a binary search; the longest name has seven letters.
    static constexpr std::array<std::string_view, 38> kTags = {
        "a",    "abbr", "acronym", "b",    "bdi",  "bdo",  "big",  "br",     "cite", "code",
        "data", "del",  "dfn",     "em",   "font", "i",    "img",  "ins",    "kbd",  "mark",
        "nobr", "q",    "rp",      "rt",   "ruby", "s",    "samp", "small",  "span", "strike",
        "strong", "sub", "sup",    "time", "tt",   "u",    "var",  "wbr"};
    if (!isElement(node) || node->name == nullptr) return false;
    char lower[8];
    std::size_t length = 0;
    for (const xmlChar* c = node->name; *c != '\0'; ++c) {
        if (length == sizeof lower) return false;
        lower[length++] = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : static_cast<char>(*c);
    }
    return std::binary_search(kTags.begin(), kTags.end(), std::string_view(lower, length));
}

RunningText::RunningText(std::function<bool(const xmlNode*)> namedAsFurniture)
    : namedAsFurniture_(std::move(namedAsFurniture)) {}

bool RunningText::holds(const xmlNode* element, const xmlNode* root) {
    if (element == root || !isPhrasingElement(element)) return false;
    const xmlNode* block = blockAround(element, root);
    if (block == nullptr || isHeading(block) || !isInlineWithWords(element)) return false;
    return linesOutsideFurniture(block) || holdsParagraphSentence(element);
}

// The block's lines are the text below it that no inner block takes. Removing elements named as
// furniture changes no answer, so one is kept per block.
bool RunningText::linesOutsideFurniture(const xmlNode* block) {
    const auto known = blockLines_.find(block);
    if (known != blockLines_.end()) return known->second;
    // Grows only while no letter has been seen: a line of letters decides at once.
    std::string marks;
    bool letter = false;
    for (const xmlNode* cur = block->children; cur != nullptr && !letter;) {
        if (isElement(cur) && (!isPhrasingElement(cur) || namedAsFurniture_(cur))) {
            cur = nextPastSubtree(block, cur);
            continue;
        }
        const std::string_view text = textOf(cur);
        letter = holdsLetter(text);
        marks += text;
        cur = nextBelow(block, cur);
    }
    const bool answer = letter || endsSentence(marks);
    blockLines_.emplace(block, answer);
    return answer;
}

bool RunningText::insideSentence(const xmlNode* element, const xmlNode* root) {
    const xmlNode* block = blockAround(element, root);
    if (block == nullptr) return false;
    if (sentencesRead_.insert(block).second) readSentences(block);
    // The answer of the outermost element named as furniture around it, in its block.
    bool answer = false;
    for (const xmlNode* cur = element; cur != nullptr && cur != block; cur = parentElement(cur)) {
        const auto known = inSentence_.find(cur);
        if (known != inSentence_.end()) answer = known->second;
    }
    return answer;
}

// One walk over the block's lines: a line ends at a line break and at an inner block; elements
// named as furniture part it into stretches, and an element stands inside a sentence when the
// stretch before it holds a letter and the one after it a letter or a sentence's end.
void RunningText::readSentences(const xmlNode* block) {
    const xmlNode* waiting = nullptr;  // the last such element, while what follows it is open
    bool letterBefore = false;         // its stretch before holds a letter
    bool letter = false;               // the open stretch holds a letter
    std::string tail;                  // the open stretch after it, which holds no letter
    const auto decide = [&](bool after) {
        if (waiting != nullptr) inSentence_[waiting] = letterBefore && after;
        waiting = nullptr;
        tail.clear();
    };
    for (const xmlNode* cur = block->children; cur != nullptr;) {
        if (isElement(cur) && (!isPhrasingElement(cur) || hasTag(cur, "br"))) {
            decide(endsSentence(tail));
            letter = false;
            cur = nextPastSubtree(block, cur);
            continue;
        }
        if (isElement(cur) && namedAsFurniture_(cur)) {
            decide(endsSentence(tail));
            waiting = cur;
            letterBefore = letter;
            letter = false;
            cur = nextPastSubtree(block, cur);
            continue;
        }
        const std::string_view text = textOf(cur);
        if (holdsLetter(text)) {
            decide(true);
            letter = true;
        } else if (waiting != nullptr) {
            tail += text;
        }
        cur = nextBelow(block, cur);
    }
    decide(endsSentence(tail));
}

}  // namespace qb::extract::detail

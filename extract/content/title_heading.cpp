// The title heading at the top of the content: the text before it is read line by line, and a
// line that reads as a paragraph of the article's own text keeps the heading where it is.

#include "extract/content/title_heading.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "core/same_words.h"
#include "extract/content/content_score.h"
#include "extract/content/media_passes.h"
#include "extract/document/block_element.h"
#include "extract/document/selector.h"
#include "extract/metadata/byline_element.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

constexpr double kTitleSimilarity = 0.75;

// What a line before the title heading may be, by the elements that hold its text.
enum class LineKind {
    text,       // the article's own text when it reads as a paragraph
    furniture,  // in a byline, date, kicker, credit or address: the article's own only past a byline's length
    never,      // a heading, a figure or its caption
};

LineKind kindOf(const xmlNode* element) {
    if (isHeading(element) || hasTag(element, "figure") || hasTag(element, "figcaption")) return LineKind::never;
    if (hasTag(element, "time") || hasTag(element, "address") || matchesAny(captionSelector(), element) ||
        isBylineCandidate(element) ||
        classOrIdHolds(element, {"kicker", "eyebrow", "overline", "category", "date", "meta"})) {
        return LineKind::furniture;
    }
    return LineKind::text;
}

// The text of one block between two block edges or line breaks, met in pieces.
class Line {
public:
    void add(std::string_view piece, LineKind kind) {
        const std::size_t before = length_.count();
        length_.add(piece);
        if (length_.count() == before) return;  // blank
        last_ = piece;
        kind_ = std::max(kind_, kind);
    }

    // True when the line is the article's own text whatever follows on it: longer than a byline,
    // outside headings, figures and captions (which are blocks, so no later piece brings them).
    bool isLongText() const { return kind_ != LineKind::never && length_.count() > kMaxBylineLength; }

    // True when the line reads as a paragraph of the article's own text: longer than a byline,
    // or a sentence of a paragraph's length. A date, kicker or caption line never is.
    bool isArticleText() const {
        const std::size_t length = length_.count();
        switch (kind_) {
            case LineKind::never:
                return false;
            case LineKind::furniture:
                return length > kMaxBylineLength;
            case LineKind::text:
                break;
        }
        return length > kMaxBylineLength || (length >= kMinParagraphLength && endsSentence(last_));
    }

private:
    CollapsedLength length_;
    std::string_view last_;  // the last piece with text, in its node
    LineKind kind_ = LineKind::text;
};

// True when the element is an h1 or h2 whose text repeats one of the titles.
bool repeatsTitle(const xmlNode* element, const TokenSet& titleTokens, const TokenSet& givenTokens) {
    const int level = headingLevel(element);
    if (level != 1 && level != 2) return false;
    const std::string text = collapsedText(element);
    return !text.empty() &&
           (titleTokens.coverageOf(text) > kTitleSimilarity || givenTokens.coverageOf(text) > kTitleSimilarity);
}

// The lines above the first h1 or h2 of the content that repeats a title, read as a walk meets
// them: a block element's start and end and a line break close the open line.
class TopReader {
public:
    TopReader(const std::string& title, const std::string& givenTitle)
        : titleTokens_(title), givenTokens_(givenTitle) {}

    // That heading when no paragraph of the article's own text stands before it; null otherwise.
    xmlNode* titleHeading(const NodeList& content) {
        for (xmlNode* root : content) {
            if (closeLine()) return nullptr;
            xmlNode* cur = root;
            while (cur != nullptr) {
                if (cur->type == XML_ELEMENT_NODE) {
                    if (repeatsTitle(cur, titleTokens_, givenTokens_)) return closeLine() ? nullptr : cur;
                    if (enter(cur)) return nullptr;
                    if (cur->children != nullptr) {
                        cur = cur->children;
                        continue;
                    }
                } else if (isText(cur) && cur->content != nullptr) {
                    line_.add(reinterpret_cast<const char*>(cur->content), openKind());
                    if (line_.isLongText()) return nullptr;
                }
                // Leave the node and every ancestor below the root whose last child it is.
                for (;;) {
                    if (cur->type == XML_ELEMENT_NODE && leave(cur)) return nullptr;
                    if (cur == root) {
                        cur = nullptr;
                        break;
                    }
                    if (cur->next != nullptr) {
                        cur = cur->next;
                        break;
                    }
                    cur = cur->parent;
                }
            }
        }
        return nullptr;
    }

private:
    // Each returns true when the line it closed was the article's own text.
    bool closeLine() {
        const bool text = line_.isArticleText();
        line_ = Line();
        return text;
    }
    bool enter(const xmlNode* element) {
        open_.push_back(kindOf(element));
        ++held_[static_cast<std::size_t>(open_.back())];
        return edge(element) && closeLine();
    }
    bool leave(const xmlNode* element) {
        --held_[static_cast<std::size_t>(open_.back())];
        open_.pop_back();
        return edge(element) && closeLine();
    }
    static bool edge(const xmlNode* element) { return isBlockElement(element) || hasTag(element, "br"); }
    // The strongest kind among the elements the walk is inside.
    LineKind openKind() const {
        if (held_[static_cast<std::size_t>(LineKind::never)] > 0) return LineKind::never;
        return held_[static_cast<std::size_t>(LineKind::furniture)] > 0 ? LineKind::furniture : LineKind::text;
    }

    TokenSet titleTokens_;
    TokenSet givenTokens_;
    Line line_;
    std::vector<LineKind> open_;         // the kinds of the elements the walk is inside
    std::array<std::size_t, 3> held_{};  // how many of them are of each kind
};

// The node after the node's subtree, below the root; null after the last.
xmlNode* nextAfter(const xmlNode* root, const xmlNode* node) {
    for (const xmlNode* cur = node; cur != nullptr && cur != root; cur = cur->parent) {
        if (cur->next != nullptr) return cur->next;
    }
    return nullptr;
}

// The heading that follows the given one in the content with no text between them, when it
// says the same and nothing more; null otherwise.
xmlNode* sameHeadingAfter(const xmlNode* heading, const NodeList& content) {
    const std::string said = collapsedText(heading);
    bool after = false;
    for (xmlNode* root : content) {
        xmlNode* cur = after ? root : isAncestorOrSelf(root, heading) ? nextAfter(root, heading) : nullptr;
        after = after || isAncestorOrSelf(root, heading);
        for (; cur != nullptr; cur = cur == root ? root->children : nextBelow(root, cur)) {
            if (isHeading(cur)) return saysSameWords(collapsedText(cur), said) ? cur : nullptr;
            if (isText(cur) && hasVisibleText(cur)) return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

void removeTitleHeading(Dom& dom, const NodeList& content, const std::string& title, const std::string& givenTitle) {
    TopReader reader(title, givenTitle);
    xmlNode* heading = reader.titleHeading(content);
    if (heading == nullptr) return;
    xmlNode* repeat = sameHeadingAfter(heading, content);
    dom.remove(heading);
    dom.remove(repeat);
}

}  // namespace qb::extract::detail

#include "extract/content/sibling_blocks.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/letter_scripts.h"
#include "extract/content/content_score.h"
#include "extract/document/block_element.h"
#include "extract/document/selector.h"
#include "extract/metadata/title_separators.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// Bytes of a block's first line read to tell whether it says the title.
constexpr std::size_t kFirstLineBytes = 600;
// The share of a headline's words and of the line's that the two share at least.
constexpr double kHeadlineSimilarity = 0.75;
// Code points of the longest short box: a teaser, a sign-up, a sidebar's note.
constexpr std::size_t kShortBox = 200;
// The most link density of a block that is not mostly links.
constexpr double kMostlyLinks = 0.5;

const SelectorList& formControlSelector() {
    static const SelectorList list = parseSelector("form, input, button, select, textarea");
    return list;
}

const SelectorList& articleStructureSelector() {
    static const SelectorList list = parseSelector("ul, ol, dl, table, pre, blockquote, figure, img");
    return list;
}

// The collapsed text of the block's first line: up to the first line break or block edge after
// some text, read only as far as kFirstLineBytes.
std::string firstLine(const xmlNode* block) {
    std::string line;
    for (const xmlNode* cur = block->children; cur != nullptr && line.size() < kFirstLineBytes;
         cur = nextBelow(block, cur)) {
        if (isElement(cur) && (hasTag(cur, "br") || isBlockElement(cur)) && hasLetterOrDigit(line)) break;
        if (isText(cur) && cur->content != nullptr) line += reinterpret_cast<const char*>(cur->content);
    }
    return collapseWhitespace(line);
}

// The texts a headline may say: the title, and its longest part when separators part it (the
// site's name beside the headline is seldom the longer).
std::vector<std::string> headlineTexts(const std::string& title) {
    std::vector<std::string> parts = {title};
    for (const TitleSeparator& separator : titleSeparators()) {
        if (!separator.cutsLastPart) continue;
        const std::string mark = " " + std::string(separator.mark) + " ";
        std::vector<std::string> split;
        for (const std::string& part : parts) {
            std::size_t at = 0;
            for (std::size_t pos = part.find(mark); pos != std::string::npos; pos = part.find(mark, at)) {
                split.push_back(part.substr(at, pos - at));
                at = pos + mark.size();
            }
            split.push_back(part.substr(at));
        }
        parts = std::move(split);
    }
    std::vector<std::string> texts = {title};
    if (parts.size() > 1) {
        texts.push_back(*std::max_element(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) {
            return utf8Length(a) < utf8Length(b);
        }));
    }
    return texts;
}

// A headline's text with its words and length, read once.
struct Headline {
    std::string text;
    TokenSet tokens;
    std::size_t length;
};

// True when the block's first line says one of the headlines and little else. A line of less
// than half a headline's length, or more than twice, says another thing.
bool opensWithHeadline(const xmlNode* block, const std::vector<Headline>& headlines) {
    const std::string line = firstLine(block);
    const std::size_t length = utf8Length(line);
    const auto near = [length](const Headline& headline) {
        return 2 * length >= headline.length && length <= 2 * headline.length;
    };
    if (line.empty() || std::none_of(headlines.begin(), headlines.end(), near)) return false;
    const TokenSet lineTokens(line);
    return std::any_of(headlines.begin(), headlines.end(), [&](const Headline& headline) {
        return near(headline) && lineTokens.coverageOf(headline.text) >= kHeadlineSimilarity &&
               headline.tokens.coverageOf(line) >= kHeadlineSimilarity;
    });
}

// True for an element that sets its words as a heading: a heading element, or bold text.
bool isHeadingMarkup(const xmlNode* element) {
    return isHeading(element) || hasTag(element, "b") || hasTag(element, "strong");
}

// True when the text is written in a script that ends no sentence with a mark (Thai, Lao, Khmer,
// Tibetan), where a line without one may be a sentence still.
bool writesNoSentenceMarks(const LetterTally& letters) {
    const std::string language = letters.language();
    return language == "th" || language == "lo" || language == "km" || language == "bo";
}

// True for a short box of another kind than the article's (see standsApart).
bool isBoxOfAnotherKind(const xmlNode* block) {
    if (textLength(block) >= kShortBox || matchesAny(articleStructureSelector(), block) ||
        findFirstDescendant(block, articleStructureSelector()) != nullptr) {
        return false;
    }
    bool sentence = false;
    bool plain = false;  // some words outside heading markup
    std::string line;
    LetterTally letters(kShortBox);
    const auto closeLine = [&] {
        sentence = sentence || (hasLetterOrDigit(line) && endsSentence(line));
        line.clear();
    };
    for (const xmlNode* cur = block->children; cur != nullptr; cur = nextBelow(block, cur)) {
        if (isElement(cur) && (hasTag(cur, "br") || isBlockElement(cur))) closeLine();
        if (!isText(cur) || cur->content == nullptr) continue;
        const char* text = reinterpret_cast<const char*>(cur->content);
        line += text;
        letters.add(text);
        if (plain || !hasLetterOrDigit(text)) continue;
        bool heading = isHeadingMarkup(block);
        for (const xmlNode* up = cur->parent; !heading && up != nullptr && up != block; up = up->parent) {
            heading = isHeadingMarkup(up);
        }
        plain = !heading;
    }
    closeLine();
    return plain && !sentence && !writesNoSentenceMarks(letters);
}

// True when the element holds a link to another page, not one that only names a place of its own.
bool holdsOutwardLink(const xmlNode* element) {
    for (const xmlNode* cur = element->children; cur != nullptr; cur = nextBelow(element, cur)) {
        if (!isElement(cur) || !hasTag(cur, "a")) continue;
        std::string copy;
        const std::string_view href = attrView(cur, "href", copy);
        if (!href.empty() && href.front() != '#') return true;
    }
    return false;
}

}  // namespace

FormHolders findFormHolders(const xmlNode* root) {
    FormHolders holders;
    if (root == nullptr) return holders;
    for (const xmlNode* cur = root->children; cur != nullptr; cur = nextBelow(root, cur)) {
        if (!matchesAny(formControlSelector(), cur)) continue;
        // Each holder is marked once: the walk up stops at one marked before.
        for (const xmlNode* up = cur->parent; up != nullptr && up != root && holders.insert(up).second;
             up = up->parent) {
        }
    }
    return holders;
}

std::size_t headlineBefore(const NodeList& blocks, std::size_t from, const std::string& title) {
    if (title.empty() || title.size() > 2 * kFirstLineBytes) return std::string::npos;
    std::vector<Headline> headlines;
    for (std::string& text : headlineTexts(title)) {
        TokenSet tokens(text);
        const std::size_t length = utf8Length(text);
        headlines.push_back({std::move(text), std::move(tokens), length});
    }
    for (std::size_t i = std::min(from + 1, blocks.size()); i-- > 0;) {
        if (opensWithHeadline(blocks[i], headlines)) return i;
    }
    return std::string::npos;
}

bool holdsItsFirstLineOnly(const xmlNode* block) { return textLength(block) <= utf8Length(firstLine(block)); }

bool listsTeasers(const xmlNode* block) {
    NodeList children = childElements(block);
    while (children.size() == 1) children = childElements(children.front());
    std::size_t teasers = 0;
    for (const xmlNode* child : children) {
        if (!showsText(child) || isHeading(child)) continue;
        const bool box = hasTag(child, "div") || hasTag(child, "section") || hasTag(child, "article") ||
                         hasTag(child, "li");
        if (!box || textLength(child) >= kShortBox || !holdsOutwardLink(child)) return false;
        ++teasers;
    }
    return teasers >= 3;
}

bool isLinksOrSignUp(const xmlNode* block, const FormHolders& forms) {
    if (!showsText(block)) return false;
    return linkDensity(block) > kMostlyLinks || listsTeasers(block) ||
           (forms.count(block) != 0 && textLength(block) < kShortBox);
}

bool standsApart(const xmlNode* block, const FormHolders& forms) {
    return isLinksOrSignUp(block, forms) || (showsText(block) && isBoxOfAnotherKind(block));
}

}  // namespace qb::extract::detail

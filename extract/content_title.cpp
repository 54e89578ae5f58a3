// The page title as the content scorer cleans it: the site name cut off where a separator
// shows it, or the page's single h1 when the title element says too little or too much.

#include <array>
#include <string_view>

#include "core/output_text.h"
#include "extract/content_score.h"
#include "extract/selector.h"
#include "extract/text_utils.h"

namespace qb::extract::detail {

namespace {

struct Separator {
    std::string_view text;
    bool hierarchical;
};

constexpr std::array<Separator, 8> kSeparators = {{{" | ", false},
                                                   {" - ", false},
                                                   {" \u2013 ", false},
                                                   {" \u2014 ", false},
                                                   {" \\ ", true},
                                                   {" / ", true},
                                                   {" > ", true},
                                                   {" \u00bb ", true}}};

// Words as the article counts them: each Han or kana character is one, so a title written
// without spaces is not taken for a word or two.
std::size_t wordCount(const std::string& text) { return static_cast<std::size_t>(qb::countWords(text)); }

std::string firstTitleText(const Dom& dom) {
    static const SelectorList title = parseSelector("title");
    return collapsedText(findFirstDescendant(dom.root(), title));
}

}  // namespace

std::string cleanTitle(Dom& dom) {
    const std::string full = firstTitleText(dom);
    std::string candidate = full;

    bool anySeparator = false;
    bool hierarchical = false;
    std::size_t lastPos = 0;
    std::size_t firstPos = std::string::npos;
    std::size_t firstLen = 0;
    for (const Separator& sep : kSeparators) {
        const std::size_t first = full.find(sep.text);
        if (first == std::string::npos) continue;
        anySeparator = true;
        hierarchical = hierarchical || sep.hierarchical;
        lastPos = std::max(lastPos, full.rfind(sep.text));
        if (first < firstPos) {
            firstPos = first;
            firstLen = sep.text.size();
        }
    }

    if (anySeparator) {
        candidate = full.substr(0, lastPos);
        if (wordCount(candidate) < 3) candidate = full.substr(firstPos + firstLen);
    } else {
        const std::size_t length = utf8Length(full);
        if (length > 150 || length < 15) {
            static const SelectorList h1 = parseSelector("h1");
            const NodeList headings = selectAllParsed(dom.body(), h1);
            if (headings.size() == 1) candidate = textContent(headings.front());
        }
    }

    candidate = collapseWhitespace(candidate);
    const std::size_t words = wordCount(candidate);
    if (words > 4) return candidate;
    if (!hierarchical) return full;
    std::string spaced = full;
    for (const Separator& sep : kSeparators) {
        for (std::size_t pos = spaced.find(sep.text); pos != std::string::npos; pos = spaced.find(sep.text, pos + 1)) {
            spaced.replace(pos, sep.text.size(), " ");
        }
    }
    return wordCount(spaced) == words + 1 ? candidate : full;
}

}  // namespace qb::extract::detail

// The page title as the content scorer cleans it: the part after the last spaced separator cut
// off when more than four words are left before it (a site's name, or a subtitle such as
// "Part 2"), or the page's single h1 when the title element says too little or too much.

#include <string_view>
#include <vector>

#include "core/output_text.h"
#include "extract/content/content_score.h"
#include "extract/document/selector.h"
#include "extract/document/title_element.h"
#include "extract/metadata/title_separators.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// The separators of the last part, each with one blank on either side, in their order.
struct Separator {
    std::string text;
    bool hierarchical;
};

const std::vector<Separator>& lastPartSeparators() {
    static const std::vector<Separator> list = [] {
        std::vector<Separator> out;
        for (const TitleSeparator& s : titleSeparators()) {
            if (s.cutsLastPart) out.push_back({" " + std::string(s.mark) + " ", s.hierarchical});
        }
        return out;
    }();
    return list;
}

// The text with every occurrence of `from` replaced by one blank, in one pass.
std::string blankedOut(const std::string& text, const std::string& from) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, at)) {
        out.append(text, at, pos - at).push_back(' ');
        at = pos + from.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

// Words as the article counts them: each Han or kana character is one, so a title written
// without spaces is not taken for a word or two.
std::size_t wordCount(const std::string& text) { return static_cast<std::size_t>(qb::countWords(text)); }

std::string firstTitleText(const Dom& dom) { return collapsedText(pageTitleElement(dom.root())); }

}  // namespace

std::string cleanTitle(Dom& dom) {
    const std::string full = firstTitleText(dom);
    std::string candidate = full;

    bool anySeparator = false;
    bool hierarchical = false;
    std::size_t lastPos = 0;
    std::size_t firstPos = std::string::npos;
    std::size_t firstLen = 0;
    for (const Separator& sep : lastPartSeparators()) {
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
    for (const Separator& sep : lastPartSeparators()) spaced = blankedOut(spaced, sep.text);
    return wordCount(spaced) == words + 1 ? candidate : full;
}

}  // namespace qb::extract::detail

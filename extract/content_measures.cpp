// Text measures of the content scorer.

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "core/helpers.h"
#include "core/output_text.h"
#include "extract/content_score.h"
#include "extract/selector.h"
#include "extract/text_utils.h"

namespace qb::extract::detail {

namespace {

// Maximal runs of letters, digits and "_" of any script, A to Z lower-cased.
std::vector<std::u32string> tokens(const std::string& text) {
    std::vector<std::u32string> out;
    std::u32string token;
    for (char32_t cp : qb::utf8ToUtf32(qb::toLowerAscii(text))) {
        if (cp == U'_' || qb::isLetterOrDigit(cp)) {
            token.push_back(cp);
        } else if (!token.empty()) {
            out.push_back(std::move(token));
            token.clear();
        }
    }
    if (!token.empty()) out.push_back(std::move(token));
    return out;
}

// The number of code points of the tokens joined with single blanks.
std::size_t joinedLength(const std::vector<std::u32string>& list) {
    if (list.empty()) return 0;
    std::size_t total = list.size() - 1;
    for (const std::u32string& t : list) total += t.size();
    return total;
}

}  // namespace

double linkDensity(const xmlNode* element) {
    // One walk measures the element and every link below it: a text piece counts for the
    // element and for each link it lies in.
    struct Link {
        const xmlNode* after;  // the first node past the link's subtree, or null
        std::size_t index;
    };
    struct Measure {
        CollapsedLength length;
        double weight;
    };
    if (element == nullptr) return 0.0;
    CollapsedLength total;
    std::vector<Measure> links;  // in document order, as the sum takes them
    std::vector<Link> open;
    for (const xmlNode* cur = element->children; cur != nullptr; cur = nextBelow(element, cur)) {
        while (!open.empty() && open.back().after == cur) open.pop_back();
        if (cur->type == XML_ELEMENT_NODE && hasTag(cur, "a")) {
            std::string copy;
            const std::string_view href = attrView(cur, "href", copy);
            links.push_back({CollapsedLength(), !href.empty() && href[0] == '#' ? 0.3 : 1.0});
            const xmlNode* after = cur;
            while (after != element && after->next == nullptr) after = after->parent;
            open.push_back({after == element ? nullptr : after->next, links.size() - 1});
        } else if ((cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) && cur->content != nullptr) {
            const std::string_view piece(reinterpret_cast<const char*>(cur->content));
            total.add(piece);
            for (const Link& link : open) links[link.index].length.add(piece);
        }
    }
    const std::size_t length = total.count();
    if (length == 0) return 0.0;
    double sum = 0.0;
    for (const Measure& link : links) sum += static_cast<double>(link.length.count()) * link.weight;
    return std::min(sum / static_cast<double>(length), 1.0);
}

double textSimilarity(const std::string& a, const std::string& b) {
    const std::vector<std::u32string> tokensA = tokens(a);
    const std::vector<std::u32string> tokensB = tokens(b);
    if (tokensA.empty() || tokensB.empty()) return 0.0;
    const std::set<std::u32string> known(tokensA.begin(), tokensA.end());
    std::vector<std::u32string> unique;
    for (const std::u32string& t : tokensB) {
        if (known.count(t) == 0) unique.push_back(t);
    }
    const double distance = static_cast<double>(joinedLength(unique));
    return 1.0 - distance / static_cast<double>(joinedLength(tokensB));
}

}  // namespace qb::extract::detail

// Text measures of the content scorer.

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/output_text.h"
#include "core/utf8_codec.h"
#include "extract/content/content_score.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// Calls token with each maximal run of letters, digits and "_" of any script in the text, A to Z
// lower-cased, and its length in code points. Bytes that are not UTF-8 are skipped. One buffer
// serves every token: no list of them is made.
template <class Token>
void forEachToken(std::string_view text, Token&& token) {
    std::string current;
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t size = qb::detail::utf8SequenceAt(text, pos, &cp);
        if (size == 0) {
            ++pos;
            continue;
        }
        if (cp == U'_' || qb::isLetterOrDigit(cp)) {
            if (cp >= U'A' && cp <= U'Z') current += static_cast<char>(cp - U'A' + U'a');
            else current.append(text.substr(pos, size));
            ++length;
        } else if (length != 0) {
            token(current, length);
            current.clear();
            length = 0;
        }
        pos += size;
    }
    if (length != 0) token(current, length);
}

}  // namespace

bool showsText(const xmlNode* node) {
    for (const xmlNode* cur = node; cur != nullptr; cur = nextBelow(node, cur)) {
        if (isText(cur) && cur->content != nullptr &&
            collapsedLength(reinterpret_cast<const char*>(cur->content)) > 0) {
            return true;
        }
    }
    return false;
}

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
        // An a without href only holds a place (a name, an id): no link.
        if (cur->type == XML_ELEMENT_NODE && hasTag(cur, "a") && hasAttr(cur, "href")) {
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

TokenSet::TokenSet(std::string_view text) {
    forEachToken(text, [this](const std::string& token, std::size_t) { tokens_.insert(token); });
}

double TokenSet::coverageOf(std::string_view text) const {
    if (tokens_.empty()) return 0.0;
    // The lengths in code points of b's tokens, and of those the set lacks, each joined by blanks.
    std::size_t all = 0, allCount = 0, unknown = 0, unknownCount = 0;
    forEachToken(text, [&](const std::string& token, std::size_t length) {
        all += length;
        ++allCount;
        if (tokens_.count(token) == 0) {
            unknown += length;
            ++unknownCount;
        }
    });
    if (allCount == 0) return 0.0;
    const double distance = static_cast<double>(unknownCount == 0 ? 0 : unknown + unknownCount - 1);
    return 1.0 - distance / static_cast<double>(all + allCount - 1);
}

double textSimilarity(const std::string& a, const std::string& b) { return TokenSet(a).coverageOf(b); }

}  // namespace qb::extract::detail

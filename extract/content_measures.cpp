// Text measures of the content scorer.

#include <algorithm>
#include <set>
#include <vector>

#include "core/helpers.h"
#include "extract/content_score.h"
#include "extract/selector.h"
#include "extract/text_utils.h"

namespace qb::extract::detail {

namespace {

bool isTokenByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Maximal runs of ASCII letters, digits and "_" of the lower-cased text.
std::vector<std::string> tokens(const std::string& text) {
    const std::string lower = qb::toLowerAscii(text);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= lower.size(); ++i) {
        if (i < lower.size() && isTokenByte(lower[i])) continue;
        if (i > start) out.push_back(lower.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

// The length of the tokens joined with single blanks.
std::size_t joinedLength(const std::vector<std::string>& list) {
    if (list.empty()) return 0;
    std::size_t total = list.size() - 1;
    for (const std::string& t : list) total += t.size();
    return total;
}

}  // namespace

double linkDensity(const xmlNode* element) {
    static const SelectorList links = parseSelector("a");
    const std::size_t length = textLength(element);
    if (length == 0) return 0.0;
    double sum = 0.0;
    for (const xmlNode* a : selectAllParsed(element, links)) {
        const std::string href = getAttr(a, "href");
        const double weight = !href.empty() && href[0] == '#' ? 0.3 : 1.0;
        sum += static_cast<double>(textLength(a)) * weight;
    }
    return std::min(sum / static_cast<double>(length), 1.0);
}

double textSimilarity(const std::string& a, const std::string& b) {
    const std::vector<std::string> tokensA = tokens(a);
    const std::vector<std::string> tokensB = tokens(b);
    if (tokensA.empty() || tokensB.empty()) return 0.0;
    const std::set<std::string> known(tokensA.begin(), tokensA.end());
    std::vector<std::string> unique;
    for (const std::string& t : tokensB) {
        if (known.count(t) == 0) unique.push_back(t);
    }
    const double distance = static_cast<double>(joinedLength(unique));
    return 1.0 - distance / static_cast<double>(joinedLength(tokensB));
}

}  // namespace qb::extract::detail

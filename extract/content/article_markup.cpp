/*
 * Finds the element that microdata marks as a whole article and works it into the blocks already
 * chosen. markedArticleItem takes the longest item that marksArticleItem accepts, then weighs it
 * against the top candidate and the body's text; addArticleItem rebuilds the chosen list around
 * it. The tree itself is left unchanged.
 */
#include "extract/content/article_markup.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "extract/content/content_score.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

bool isArticleType(std::string_view type) {
    static constexpr std::string_view types[] = {
        "Article",         "NewsArticle",         "BlogPosting",          "Recipe",
        "ScholarlyArticle", "TechArticle",        "Report",               "OpinionNewsArticle",
        "AnalysisNewsArticle", "ReportageNewsArticle", "BackgroundNewsArticle", "ReviewNewsArticle"};
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

}  // namespace

bool marksArticleItem(const xmlNode* element) {
    if (!hasAttr(element, "itemscope")) return false;
    // itemtype may list several types, each an address whose last part names it.
    for (const std::string& address : splitWords(getAttr(element, "itemtype"))) {
        const std::size_t cut = address.find_last_of("/#");
        if (isArticleType(std::string_view(address).substr(cut == std::string::npos ? 0 : cut + 1))) return true;
    }
    return false;
}

xmlNode* markedArticleItem(xmlNode* body, const xmlNode* top, double maxLinkDensity) {
    xmlNode* best = nullptr;
    std::size_t bestLength = 0;
    for (xmlNode* item : selectAll(body, "[itemscope]")) {
        if (!marksArticleItem(item) || linkDensity(item) > maxLinkDensity) continue;
        const std::size_t length = textLength(item);
        // Strictly longer, so of equal items the first one met stays.
        if (best == nullptr || length > bestLength) {
            best = item;
            bestLength = length;
        }
    }
    if (best == nullptr || bestLength < 250) return nullptr;
    const bool holdsTop = isAncestorOrSelf(best, top);
    // With a body of 1000, an item of 500 passes on length alone; one of 400 must hold top.
    return holdsTop || static_cast<double>(bestLength) >= 0.5 * static_cast<double>(textLength(body)) ? best : nullptr;
}

void addArticleItem(NodeList& content, xmlNode* item, const xmlNode* body) {
    for (const xmlNode* node : content) {
        if (isAncestorOrSelf(node, item)) return;
    }
    // The item stands where the first chosen block at or after its start stands.
    const std::unordered_set<const xmlNode*> chosen(content.begin(), content.end());
    const xmlNode* place = nullptr;
    // The walk enters the item first, so place may be a block inside it, which is dropped below
    // after the item has taken its position: A, B, C with B inside gives A, item, C. This relies
    // on content being in document order.
    for (const xmlNode* cur = item; cur != nullptr && place == nullptr; cur = nextBelow(body, cur)) {
        if (chosen.count(cur) != 0) place = cur;
    }
    NodeList out;
    out.reserve(content.size() + 1);
    bool placed = false;
    for (xmlNode* node : content) {
        if (!placed && node == place) {
            out.push_back(item);
            placed = true;
        }
        if (!isAncestorOrSelf(item, node)) out.push_back(node);
    }
    // No chosen block lies in or after the item, so it goes last.
    if (!placed) out.push_back(item);
    content = std::move(out);
}

}  // namespace qb::extract::detail

#include "extract/content/article_markup.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "extract/document/dom.h"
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

}  // namespace qb::extract::detail

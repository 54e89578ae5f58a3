/*
 * Maps input kinds to their text keys and thins a list of left-out images to the first entry of
 * each source, in order.
 */
#include "core/article.h"

#include <string_view>
#include <unordered_set>

namespace qb {

std::string inputKindName(InputKind kind) {
    switch (kind) {
        case InputKind::url: return "url";
        case InputKind::wikipedia: return "wikipedia";
        case InputKind::html: return "html";
        case InputKind::text: return "text";
        case InputKind::markdown: return "markdown";
        case InputKind::bookmarklet: return "bookmarklet";
    }
    return "html";
}

std::vector<LeftOutImage> eachSourceOnce(std::vector<LeftOutImage> list) {
    std::unordered_set<std::string_view> seen;
    std::vector<bool> keep(list.size());
    // The views in seen point into list's own strings, so entries are moved only in a second pass;
    // sources a, b, a give true, true, false.
    for (std::size_t i = 0; i < list.size(); ++i) keep[i] = seen.insert(list[i].source).second;
    std::vector<LeftOutImage> once;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (keep[i]) once.push_back(std::move(list[i]));
    return once;
}

}  // namespace qb

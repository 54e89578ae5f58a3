#include "extract/break_runs.h"

#include <string_view>

#include "extract/text_utils.h"

namespace qb::extract::detail {

namespace {

bool isBlank(const xmlNode* node) {
    if (!isText(node)) return false;
    if (node->content == nullptr) return true;
    const std::string_view text(reinterpret_cast<const char*>(node->content));
    for (std::size_t pos = 0, len = 0; pos < text.size(); pos += len) {
        if (!isSpaceAt(text, pos, len)) return false;
    }
    return true;
}

// Calls child with each text and element child of the element and whether two or more br in a
// row (blanks between them not counted) come right before it; the breaks themselves are not
// passed on.
template <class Child>
void eachChildAfterBreaks(const xmlNode* element, Child&& child) {
    int breaks = 0;
    for (const xmlNode* cur = element->children; cur != nullptr; cur = cur->next) {
        if (hasTag(cur, "br")) {
            ++breaks;
            continue;
        }
        if (!isText(cur) && !isElement(cur)) continue;
        if (isBlank(cur)) {
            child(cur, false);
            continue;
        }
        child(cur, breaks >= 2);
        breaks = 0;
    }
}

}  // namespace

std::vector<std::string> textsBetweenBreakRuns(const xmlNode* element) {
    bool parted = false;
    eachChildAfterBreaks(element, [&parted](const xmlNode*, bool afterBreaks) { parted = parted || afterBreaks; });
    if (!parted) return {};

    std::vector<std::string> texts;
    std::string run;
    CollapsedLength visible;
    const auto endRun = [&] {
        if (!visible.empty()) texts.push_back(std::move(run));
        run.clear();
        visible = CollapsedLength();
    };
    eachChildAfterBreaks(element, [&](const xmlNode* child, bool afterBreaks) {
        if (afterBreaks) endRun();
        const std::string text = textContent(child);
        visible.add(text);
        run += text;
    });
    endRun();
    return texts;
}

}  // namespace qb::extract::detail

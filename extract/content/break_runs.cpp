#include "extract/content/break_runs.h"

#include <string_view>

#include "extract/document/block_element.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

std::string_view textOf(const xmlNode* node) {
    if (!isText(node) || node->content == nullptr) return {};
    return reinterpret_cast<const char*>(node->content);
}

bool isBlank(std::string_view text) {
    for (std::size_t pos = 0, len = 0; pos < text.size(); pos += len) {
        if (!isSpaceAt(text, pos, len)) return false;
    }
    return true;
}

// How a piece of the element's lines stands among them.
enum class Place {
    inRun,        // goes on the open run
    afterBreaks,  // starts a run after two or more br in a row
    block,        // a block: ends the open run and is none of its own
};

// Calls piece with each piece of the element's lines, in order, and its place: each text below
// it and each element that holds nothing (a picture), inline elements entered; a block below it
// is passed once, not entered. Breaks are counted, not passed; blanks between them do not part
// them.
template <class Piece>
void eachLinePiece(const xmlNode* element, Piece&& piece) {
    int breaks = 0;
    for (const xmlNode* cur = element->children; cur != nullptr;) {
        if (hasTag(cur, "br")) {
            ++breaks;
            cur = nextPastSubtree(element, cur);
            continue;
        }
        if (isBlockElement(cur)) {
            piece(cur, Place::block);
            breaks = 0;
            cur = nextPastSubtree(element, cur);
            continue;
        }
        const bool leaf = isElement(cur) && cur->children == nullptr;
        if (isText(cur) || leaf) {
            if (isText(cur) && isBlank(textOf(cur))) {
                piece(cur, Place::inRun);
            } else {
                piece(cur, breaks >= 2 ? Place::afterBreaks : Place::inRun);
                breaks = 0;
            }
        }
        cur = nextBelow(element, cur);
    }
}

}  // namespace

std::vector<std::string> textsBetweenBreakRuns(const xmlNode* element) {
    bool parted = false;
    eachLinePiece(element, [&parted](const xmlNode*, Place place) { parted = parted || place == Place::afterBreaks; });
    if (!parted) return {};

    std::vector<std::string> texts;
    std::string run;
    CollapsedLength visible;
    const auto endRun = [&] {
        if (!visible.empty()) texts.push_back(std::move(run));
        run.clear();
        visible = CollapsedLength();
    };
    eachLinePiece(element, [&](const xmlNode* piece, Place place) {
        if (place != Place::inRun) endRun();
        if (place == Place::block) return;
        const std::string_view text = textOf(piece);
        visible.add(text);
        run += text;
    });
    endRun();
    return texts;
}

}  // namespace qb::extract::detail

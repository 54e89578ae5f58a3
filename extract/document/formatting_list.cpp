/*
 * Follows the tags of a page in document order and decides which formatting start tags to leave
 * out. A stack of frames holds the formatting still open since the page, a cell, a caption or a
 * barrier element began, and a counter holds the open tables. Start tags add to the last frame or
 * push a new one; end tags take back what they match there. Each answer depends on the tags before
 * it, so none may be skipped.
 */
#include "extract/document/formatting_list.h"

#include <algorithm>
#include <iterator>

namespace qb::extract::detail {

namespace {

// The formatting elements; "a" first.
constexpr std::string_view kFormatting[] = {"a",     "b",  "big",    "code",   "em", "font", "i",
                                            "nobr",  "s",  "small",  "strike", "strong", "tt", "u"};
// The elements other than table parts behind which the parse opens nothing again.
constexpr std::string_view kBarriers[] = {"applet", "marquee", "object", "template"};

template <std::size_t N>
int indexIn(const std::string_view (&names)[N], std::string_view name) {
    const auto* it = std::find(std::begin(names), std::end(names), name);
    return it == std::end(names) ? -1 : static_cast<int>(it - std::begin(names));
}

bool isCellEnd(std::string_view name) {
    return name == "td" || name == "th" || name == "tr" || name == "tbody" || name == "thead" || name == "tfoot" ||
           name == "caption";
}

}  // namespace

// The page's own frame is never popped, so frames_.back() is valid everywhere.
void FormattingList::clearFrame() {
    if (frames_.size() > 1) frames_.pop_back();
}

// A cell or caption of the innermost table ends: what was left open in it is not opened again.
void FormattingList::closeCell() {
    // The table number protects outer cells: in a table inside a cell of table 1, tables_ is 2, so
    // a tr there leaves the outer cell's frame alone.
    const Frame& last = frames_.back();
    if ((last.kind == Frame::Kind::cell || last.kind == Frame::Kind::caption) && last.table == tables_) clearFrame();
}

bool FormattingList::startTag(std::string_view name) {
    if (name == "table") {
        ++tables_;
        return true;
    }
    if (name == "td" || name == "th" || name == "caption") {
        // Outside a table the parse leaves such a tag out.
        if (tables_ == 0) return true;
        // End tags of cells may be omitted, so a new cell ends the one before it.
        closeCell();
        Frame frame;
        frame.kind = name == "caption" ? Frame::Kind::caption : Frame::Kind::cell;
        frame.table = tables_;
        frames_.push_back(std::move(frame));
        return true;
    }
    if (name == "tr" || name == "tbody" || name == "thead" || name == "tfoot" || name == "col" || name == "colgroup") {
        closeCell();
        return true;
    }
    if (const int barrier = indexIn(kBarriers, name); barrier >= 0) {
        Frame frame;
        frame.kind = Frame::Kind::other;
        frame.element = static_cast<std::uint8_t>(barrier);
        frame.table = tables_;
        frames_.push_back(std::move(frame));
        return true;
    }
    const int index = indexIn(kFormatting, name);
    if (index < 0) return true;
    std::vector<std::uint8_t>& open = frames_.back().open;
    // A new link closes the one left open.
    if (index == 0) open.erase(std::remove(open.begin(), open.end(), 0), open.end());
    // After three open b tags the fourth gets false and is not recorded. An "a" always passes,
    // since the earlier one was just erased.
    if (static_cast<std::size_t>(std::count(open.begin(), open.end(), index)) >= kMostReopenedAlike) return false;
    open.push_back(static_cast<std::uint8_t>(index));
    return true;
}

void FormattingList::endTag(std::string_view name) {
    if (name == "table") {
        // A stray end tag must not take the unsigned counter below zero.
        if (tables_ == 0) return;
        while (frames_.size() > 1 && frames_.back().table >= tables_) clearFrame();
        --tables_;
        return;
    }
    if (isCellEnd(name)) {
        // The name is not compared: a td end tag closes a th or caption too.
        closeCell();
        return;
    }
    if (const int barrier = indexIn(kBarriers, name); barrier >= 0) {
        const Frame& last = frames_.back();
        if (last.kind == Frame::Kind::other && last.element == barrier) clearFrame();
        return;
    }
    const int index = indexIn(kFormatting, name);
    if (index < 0) return;
    std::vector<std::uint8_t>& open = frames_.back().open;
    // Searches from the back, so the latest one closes: with 1, 6, 1 open, ending 1 leaves 1, 6.
    // Only the last frame is searched; formatting opened outside a cell stays open.
    const auto it = std::find(open.rbegin(), open.rend(), index);
    if (it != open.rend()) open.erase(std::next(it).base());
}

}  // namespace qb::extract::detail

#pragma once
// Labelled items that keep their labels whole at any interface scale and window width: widths
// come from the labels as measured in the current font, and a label that cannot stand beside
// its item goes above it, wrapped.
#include <imgui.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/widgets.h"

namespace qb::app {

// Sets the next item's width so that the item and its label (the part before "##") fit the
// rest of the row: the preferred width while both fit, narrower while an item of the least
// width (four characters when 0) still fits beside the label, else the label is drawn above
// on lines of its own and the item keeps its width. The label to give the item: as passed, or
// hidden ("##" before it) when it was drawn above.
std::string fitLabel(const char* label, float preferredWidth, float leastWidth = 0);

// The width of the column a form's labels stand in beside their items: the widest of them (the
// part before "##") in the current font.
float labelColumnWidth(std::initializer_list<const char*> labels);
// fitLabel for the item of a form whose labels stand in a column that wide at the rows' right
// end: the items end one above the other, the labels start one above the other, and a label goes
// above its item once the item would be narrower than leastWidth (four characters when 0).
std::string columnLabel(const char* label, float column, float leastWidth = 0);

// The width of a combo box that shows each of the items whole, at least the given width.
float comboWidth(const std::vector<OptionItem>& items, float atLeast);

// The parts of a line of items between its separators.
std::vector<std::string> splitItems(std::string_view line, std::string_view separator);
// The items laid on rows no wider than the width, as a line of them wraps: each row holds whole
// items joined by the separator, and an item too wide for a row of its own is shortened on it
// (middleEllipsis). No rows for no items.
std::vector<std::string> itemRows(const std::vector<std::string>& items, std::string_view separator, float width,
                                  const std::function<float(const std::string&)>& measure);
// The rows of the line's items in the width, measured in the current font.
std::vector<std::string> fitItemRows(const std::string& line, std::string_view separator, float width);

// Where a running job's row puts its name. parts is the width of what follows it (the progress
// bar and the cancel button, with the spacing before each), available the row's width after
// the spinner. The name stands whole beside the parts while it fits there; else whole on a row
// of its own, the parts going to the next row, while it fits alone; else beside the parts,
// shortened to the room they leave.
struct JobNamePlace {
    float room = 0;           // the width the name may take
    bool partsBeside = true;  // the parts stay on the name's row
};
JobNamePlace jobNamePlace(float available, float name, float parts);

// How a row lays a box (a combo, say) and a button after it. box is the least width that shows
// the box's widest item whole. The box takes what the button leaves of the row while that is at
// least box; else the button goes to the next row and the box takes the whole row.
struct BoxButtonRow {
    float box = 0;             // the box's width
    bool buttonBeside = true;  // the button stays on the box's row
};
BoxButtonRow boxButtonRow(float available, float box, float button, float spacing);

// A radio button whose label wraps at the window's edge; clicking the label picks it too.
bool radioWrappedLabel(const char* label, bool active);

}  // namespace qb::app

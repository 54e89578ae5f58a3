#pragma once
// The texts ImGui drew in one frame, each with where it lies, the box it was given, the
// part of the screen where drawing shows at that moment and how many of its characters the
// fonts cannot draw: what the test driver reports, so that a test can tell a whole label from a
// cut one and a drawn character from a replacement mark.
#include <cstddef>
#include <string>
#include <vector>

namespace qb::app {

struct TextBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct DrawnText {
    std::string window;  // the ImGui window that drew it
    std::string text;    // as shown, without a "##" part
    TextBox rect;        // where the whole text lies
    TextBox room;        // the box it was given (a button's frame inside its padding); rect when none
    TextBox visible;     // where drawing shows: the clip rectangle it was drawn with
    std::size_t missing = 0;  // characters the atlas had no glyph for
    // Drawn straight on a draw list (a text box's text or hint, the program's own drawing)
    // rather than as a widget's label.
    bool drawn = false;
};

// The texts as a JSON array of {"window", "text", "rect", "room", "visible", "missing", "kind"},
// each box as [x0, y0, x1, y1], kind "label" or "drawn"; bytes that are not UTF-8 are replaced.
std::string drawnTextsJson(const std::vector<DrawnText>& texts);

}  // namespace qb::app

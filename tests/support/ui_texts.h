#pragma once
// The texts the window reports it drew in a frame (a "texts" line of a test script), and
// whether each shows whole.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qbtest {

struct UiText {
    using Box = std::array<float, 4>;  // x0, y0, x1, y1
    std::string window;
    std::string text;
    Box rect{};     // where the whole text lies
    Box room{};     // the box it was given (a button inside its padding)
    Box visible{};  // where drawing showed
    std::optional<std::size_t> missing;  // characters the window's fonts could not draw; none when not reported
    bool drawn = false;       // drawn straight (a text box's text or hint, the program's own drawing), not a label

    // The text fits its room and lies inside the visible part (half a pixel of slack).
    bool whole() const;
    // The same from left to right only: a row half scrolled out of a list still counts.
    bool wholeAcross() const;
    float centreX() const { return (rect[0] + rect[2]) / 2; }
    float centreY() const { return (rect[1] + rect[3]) / 2; }
    // "text" in window: rect, room and visible, for failure messages.
    std::string describe() const;
};

// The labels of the driver's file, with the texts drawn straight when asked; empty when it
// cannot be read.
std::vector<UiText> readUiTexts(const std::string& path, bool withDrawn = false);

// The texts equal to text, in the order drawn.
std::vector<UiText> textsEqualTo(const std::vector<UiText>& texts, const std::string& text);

// The status bar says "idle" where it says "working - N jobs" while one runs.
bool showsIdle(const std::vector<UiText>& texts);

}  // namespace qbtest

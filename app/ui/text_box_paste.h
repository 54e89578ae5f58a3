#pragma once
// Text that came from elsewhere, pasted into the text box being edited the way ImGui pastes its
// own clipboard: for one frame ImGui sees Ctrl+V and its clipboard getter hands out the text, so
// the box takes it through its own paste (one undo step, over the selection, through its filter).
#include <cstddef>
#include <optional>
#include <string>

struct ImGuiIO;

namespace qb::app {

class TextBoxPaste {
public:
    // Before ImGui's NewFrame: this frame presses Ctrl+V with the text on offer.
    void begin(ImGuiIO& io, std::string text);
    // For the clipboard getter: the text on offer while that frame runs, else nullptr.
    const char* take();
    // After the frame: the keys as they were before begin; true when a box took the text.
    bool end(ImGuiIO& io);
    // After end: how many characters went into the box (what it kept of the text), 0 when none.
    std::size_t characters() const { return characters_; }
    // Between begin and end.
    bool active() const { return text_.has_value(); }

private:
    struct Keys {
        bool ctrl = false;
        bool shift = false;
        bool alt = false;
        bool super = false;
        bool v = false;
    };
    std::optional<std::string> text_;
    Keys saved_;
    bool taken_ = false;
    std::size_t characters_ = 0;
};

}  // namespace qb::app

#include "app/ui/text_box_paste.h"

#include <imgui.h>

#include "app/ui/kept_text_box.h"
#include "core/text_characters.h"

namespace qb::app {

namespace {

// The index of V in io.KeysDown, or -1 when the back end mapped none.
int vKey(const ImGuiIO& io) {
    const int v = io.KeyMap[ImGuiKey_V];
    return v >= 0 && v < IM_ARRAYSIZE(io.KeysDown) ? v : -1;
}

}  // namespace

void TextBoxPaste::begin(ImGuiIO& io, std::string text) {
    const int v = vKey(io);
    saved_ = {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper, v >= 0 && io.KeysDown[v]};
    text_ = std::move(text);
    taken_ = false;
    io.KeyCtrl = true;
    io.KeyShift = io.KeyAlt = io.KeySuper = false;
    if (v >= 0) {
        // Pressed in this frame, also when V is still held from the Ctrl+V that asked.
        io.KeysDown[v] = true;
        io.KeysDownDuration[v] = -1.0f;
    }
}

const char* TextBoxPaste::take() {
    if (!text_) return nullptr;
    taken_ = true;
    return text_->c_str();
}

bool TextBoxPaste::end(ImGuiIO& io) {
    if (!text_) return false;
    // A box that is not a kept one says nothing of what it took: then it took the whole text.
    characters_ = taken_ ? pastedCharacters().value_or(characterCount(*text_)) : 0;
    text_.reset();
    io.KeyCtrl = saved_.ctrl;
    io.KeyShift = saved_.shift;
    io.KeyAlt = saved_.alt;
    io.KeySuper = saved_.super;
    if (const int v = vKey(io); v >= 0) io.KeysDown[v] = saved_.v;
    return taken_;
}

}  // namespace qb::app

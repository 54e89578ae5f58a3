#pragma once
// Text boxes that keep every character: this ImGui edits 16-bit characters, so characters past
// U+FFFF, private-use characters and bytes that are not UTF-8 are edited as stand-ins
// (stand_in_chars.h) and come back as they were, typed and pasted ones included.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qb::app {

// Which ImGui text box to run: a hint makes it InputTextWithHint, multiline InputTextMultiline.
// A one-line box takes a paste of several lines on one line (pasted_lines.h); with
// pastedAddresses it is a box for one web address, which takes the paste's first address, and
// *pastedAddresses gets how many the paste held (0 when nothing was pasted).
struct TextBoxShape {
    const char* hint = nullptr;
    bool multiline = false;
    ImVec2 size{};
    std::size_t* pastedAddresses = nullptr;
};

// One text box over the string; ImGui's result. A text with more different characters to keep
// than there are stand-ins is shown read-only.
bool keptTextBox(const char* label, std::string* text, ImGuiInputTextFlags flags, const TextBoxShape& shape);

// How many characters this frame's paste put into the text box being edited: what the box kept
// of the pasted text (its lines on one line, its address) as ImGui took it in. Nothing when that
// box took no paste in this frame.
std::optional<std::size_t> pastedCharacters();

// Queues typed UTF-8 text as ImGui's AddInputCharactersUTF8 does, except that a character past
// U+FFFF goes in as its two UTF-16 halves, which a kept text box joins into its stand-in.
void queueTypedText(ImGuiIO& io, std::string_view utf8);

}  // namespace qb::app

#pragma once
// Text boxes that keep every character: this ImGui edits 16-bit characters, so characters past
// U+FFFF, private-use characters and bytes that are not UTF-8 are edited as stand-ins
// (stand_in_chars.h) and come back as they were, typed and pasted ones included.
#include <imgui.h>

#include <string>
#include <string_view>

namespace qb::app {

// Which ImGui text box to run: a hint makes it InputTextWithHint, multiline InputTextMultiline.
struct TextBoxShape {
    const char* hint = nullptr;
    bool multiline = false;
    ImVec2 size{};
};

// One text box over the string; ImGui's result. A text with more different characters to keep
// than there are stand-ins is shown read-only.
bool keptTextBox(const char* label, std::string* text, ImGuiInputTextFlags flags, const TextBoxShape& shape);

// Queues typed UTF-8 text as ImGui's AddInputCharactersUTF8 does, except that a character past
// U+FFFF goes in as its two UTF-16 halves, which a kept text box joins into its stand-in.
void queueTypedText(ImGuiIO& io, std::string_view utf8);

}  // namespace qb::app

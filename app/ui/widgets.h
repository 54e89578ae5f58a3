#pragma once
// The small widget kit every window shares: text boxes over std::string, option lists,
// activity rows, rows and combos showing texts from data, buttons, layout helpers, coloured
// texts and the tooltip gate.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/jobs.h"
#include "core/device.h"
#include "core/text_characters.h"

namespace qb::app {

class App;

// Text boxes over a std::string that grow it as needed and keep every character of it
// (kept_text_box.h).
bool inputText(const char* label, std::string* text, ImGuiInputTextFlags flags = 0);
bool inputTextWithHint(const char* label, const char* hint, std::string* text, ImGuiInputTextFlags flags = 0);
bool inputTextMultiline(const char* label, std::string* text, const ImVec2& size, ImGuiInputTextFlags flags = 0);
// A box for one web address: a paste of several lines gives it the first address, and
// addressesPasted gets how many the paste held (0 when nothing was pasted).
bool inputAddress(const char* label, const char* hint, std::string* text, ImGuiInputTextFlags flags,
                  std::size_t* addressesPasted);
int inputTextResize(ImGuiInputTextCallbackData* data);

// One entry of a combo box's list: the enumerator and its label.
struct OptionItem {
    std::int32_t value;
    std::string label;
};
const std::vector<OptionItem>& outputFormatOptions();
const std::vector<OptionItem>& transferMethodOptions();
const std::vector<OptionItem>& stylePresetOptions();
const std::vector<OptionItem>& firmwareOptions();
// A combo over an option list; true when an item was chosen (value then holds it).
bool optionCombo(const char* label, const std::vector<OptionItem>& items, std::int32_t& value);

// Activity: a spinner turning 8 steps a second, the rows of running jobs of a kind (true
// when one was drawn) and the pill of a transfer phase.
char spinnerChar();
void drawSpinner();
bool drawJobRows(App& app, JobKind kind);
// drawJobRows, and the window scrolls as little as brings the rows into view when a job of
// the kind has begun since it last did (a job started from the menu shows below the fold).
bool drawJobRowsInView(App& app, JobKind kind);
void phasePill(TransferPhase phase);

// Texts from data (titles, names, folder listings) drawn whole, never read as ImGui labels
// ("##" and "###" in them are just characters).
// An id from the key's bytes, for rows keyed by data; pair with ImGui::PopID().
void pushKeyId(std::string_view key);
// A selectable row that shows the text; its id comes from the key.
bool textSelectable(std::string_view key, std::string_view text, bool selected = false, ImGuiSelectableFlags flags = 0);
// ImGui::BeginCombo with the text on its closed face; EndCombo as usual.
bool beginTextCombo(const char* label, std::string_view preview, ImGuiComboFlags flags = 0);

// Buttons and layout.
bool bracketButton(const char* label, bool selected, bool compact);
bool wideButton(const char* label, float height);
float buttonWidth(const char* label);
float buttonRowWidth(std::initializer_list<const char*> labels);
void alignRight(float width, bool sameLine);
// Puts the next item, of the given width, on the current row when it fits there, else at the
// start of a new row; spacing as ImGui::SameLine takes it.
void sameLineIfFits(float width, float spacing = -1.0f);
void smallGap();
void drawDashedRect(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour, float dash, float gap);

// Texts.
void headingText(const char* text);
void sectionHeading(const char* text);
void dimText(const char* text);
void bulletLines(const std::vector<std::string>& lines, const ImVec4* colour);
void ellipsizeMiddle(const std::string& text, float maxWidth, const ImVec4& colour);
// The width of the text in the current font, "##" and all.
float textWidth(const std::string& text);
// middleEllipsis() measured in the current font.
std::string shortenMiddle(const std::string& text, float maxWidth);

// A checkbox that goes on the previous item's line, or onto a new one when it would not fit.
bool checkboxWrapped(const char* label, bool* value, bool firstInRow, const char* tooltipText);
// A checkbox whose label wraps at the window's edge instead of running past it; clicking the
// label toggles it too.
bool checkboxWrappedLabel(const char* label, bool* value);
// The text as the last item's tooltip once it has been hovered a short while, when
// tooltips are on.
void tooltip(const char* text);

// The "<" or ">" button that collapses the left or right column.
void closeColumnButton(App& app, bool isLeft);
// The gate of tooltip for tooltips of other shapes (wrapped, or over a disabled item with
// ImGuiHoveredFlags_AllowWhenDisabled).
bool tooltipDue(ImGuiHoveredFlags flags = 0);

// Pure parts, for the widgets above and their tests.
// "[label]" (compact) or "[ label ]", cut to 63 bytes.
std::string bracketCaption(const char* label, bool compact);
// The shortener the command line shares (core/text_characters.h).
using qb::middleEllipsis;
// The dashes along a side of the given length: start and end offsets.
std::vector<std::pair<float, float>> dashSegments(float length, float dash, float gap);

}  // namespace qb::app

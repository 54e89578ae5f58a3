/*
 * Draws the ImGui widgets that the windows share, in immediate mode: a call lays out and draws its
 * item for the current frame and reports a click or change at once. Text boxes pass through to
 * keptTextBox, while rows and combos that show data draw their own text, so that "##" in it stays
 * visible. Row helpers such as sameLineIfFits measure what is left of the row before the next item
 * is placed, so they must be called just before that item. Tooltips refer to the last item drawn
 * and must follow it directly. What lasts between frames is small: the option lists, the newest
 * job id kept in the window's storage, and one hover timer.
 */
#include "app/ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "app/core/app.h"
#include "app/core/labels.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/kept_text_box.h"
#include "app/ui/style.h"
#include "core/text_characters.h"
#include "net/transport_registry.h"

namespace qb::app {

// ---- Text boxes ----

int inputTextResize(ImGuiInputTextCallbackData* data) {
    // ImGui asks for room through this event. BufTextLen excludes the terminating zero, which
    // std::string keeps for itself, and resize may move the characters, so Buf has to be pointed
    // at them again.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

bool inputText(const char* label, std::string* text, ImGuiInputTextFlags flags) {
    return keptTextBox(label, text, flags, {});
}

bool inputTextWithHint(const char* label, const char* hint, std::string* text, ImGuiInputTextFlags flags) {
    return keptTextBox(label, text, flags, {hint});
}

bool inputTextMultiline(const char* label, std::string* text, const ImVec2& size, ImGuiInputTextFlags flags) {
    return keptTextBox(label, text, flags, {nullptr, true, size});
}

bool inputAddress(const char* label, const char* hint, std::string* text, ImGuiInputTextFlags flags,
                  std::size_t* addressesPasted) {
    return keptTextBox(label, text, flags, {hint, false, {}, addressesPasted});
}

// ---- Option lists ----

const std::vector<OptionItem>& outputFormatOptions() {
    static const std::vector<OptionItem> items = {
        {0, "EPUB"}, {1, "HTML"}, {2, "TXT"}, {3, "Markdown"}, {4, "ZIP (HTML + images)"}};
    return items;
}

const std::vector<OptionItem>& transferMethodOptions() {
    // Built on the first call and kept, so the methods and labels are those net::allMethods() and
    // transportMethodLabel() gave at that moment.
    static const std::vector<OptionItem> items = [] {
        std::vector<OptionItem> list;
        for (std::int32_t method : net::allMethods())
            list.push_back({method, transportMethodLabel(static_cast<TransportMethod>(method))});
        return list;
    }();
    return items;
}

const std::vector<OptionItem>& stylePresetOptions() {
    static const std::vector<OptionItem> items = {{0, "Compact"}, {1, "Comfortable"}, {2, "Large"}, {3, "Reference"}};
    return items;
}

const std::vector<OptionItem>& firmwareOptions() {
    static const std::vector<OptionItem> items = {{0, "CrossPoint"}, {1, "Ostrel (future)"}, {2, "Other"}};
    return items;
}

// ---- Activity ----

bool optionCombo(const char* label, const std::vector<OptionItem>& items, std::int32_t& value) {
    // A value that matches no item leaves the preview empty; nothing is chosen in its place.
    std::string preview;
    for (const auto& item : items)
        if (item.value == value) preview = item.label;
    bool chosen = false;
    if (ImGui::BeginCombo(label, preview.c_str())) {
        for (const auto& item : items) {
            const bool selected = item.value == value;
            // Picking the item that is already selected also counts as chosen, so true does not
            // mean that the value differs from before.
            if (ImGui::Selectable(item.label.c_str(), selected)) {
                value = item.value;
                chosen = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

char spinnerChar() {
    static const char frames[] = {'|', '/', '-', '\\'};
    // The mask keeps the index within the four frames. At 0.4 s, 0.4 * 8 is 3.2, which gives frame
    // 3, and a full turn takes half a second.
    return frames[static_cast<int>(ImGui::GetTime() * 8) & 3];
}

void drawSpinner() {
    const char text[2] = {spinnerChar(), 0};
    ImGui::TextColored(palette.amber, "%s", text);
}

bool drawJobRows(App& app, JobKind kind) {
    const ImGuiStyle& style = ImGui::GetStyle();
    bool drawn = false;
    for (const auto& job : app.jobs) {
        if (job->kind != kind || job->done.load()) continue;
        drawn = true;
        // The rows share the label "cancel", so the job's id is what keeps their buttons apart.
        ImGui::PushID(job->id);
        drawSpinner();
        ImGui::SameLine();
        // The name shows whole: beside the progress bar and the button, or alone with them on
        // the next row; a name too long for the row is shortened in the middle beside them.
        const float progress = job->progress.load();
        const float bar = 6 * ImGui::GetFontSize();
        // The row ends in either the button or the note that replaces it, and the room is reckoned
        // for the one in use.
        const float end = job->cancel.load() ? ImGui::CalcTextSize("cancelling...").x : buttonWidth("cancel");
        // The width wanted beside the name, each part with the gap before it. With an end of 60, a
        // spacing of 8 and a font size of 15, a job with a bar needs 60 + 8 + 90 + 8 = 166.
        // Negative progress means that there is no bar.
        float parts = end + style.ItemSpacing.x;
        if (progress >= 0) parts += bar + style.ItemSpacing.x;
        const JobNamePlace place =
            jobNamePlace(ImGui::GetContentRegionAvail().x, ImGui::CalcTextSize(job->name.c_str()).x, parts);
        ellipsizeMiddle(job->name, place.room, style.Colors[ImGuiCol_Text]);
        if (progress >= 0) {
            if (place.partsBeside) sameLineIfFits(bar);
            ImGui::ProgressBar(progress, ImVec2(bar, 0));
        }
        // Once a bar is drawn the end part may join its row, even where that row is below the
        // name. Without a bar and without room beside the name, it starts a row of its own.
        if (place.partsBeside || progress >= 0) sameLineIfFits(end);
        if (job->cancel.load())
            ImGui::TextDisabled("cancelling...");
        else if (ImGui::SmallButton("cancel"))
            job->requestCancel();
        ImGui::PopID();
    }
    return drawn;
}

bool drawJobRowsInView(App& app, JobKind kind) {
    // Taken before the rows are drawn, as drawing moves the cursor; it becomes the top of the
    // rectangle to scroll to.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    if (!drawJobRows(app, kind)) return false;
    // Relies on later jobs having larger ids. With 4 stored and jobs 3 and 6 in the list, newest
    // is 6: the window scrolls once and stores 6, and the next frame finds nothing newer, so the
    // user can scroll away freely.
    std::int32_t newest = 0;
    for (const auto& job : app.jobs)
        if (job->kind == kind) newest = std::max(newest, job->id);
    ImGui::PushID(static_cast<int>(kind));
    // The id is made under the kind, so each kind has its own counter in this window's storage.
    // The pointer is used at once because a later insertion into the storage could move it.
    int* shown = ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("##rows in view"), 0);
    ImGui::PopID();
    if (newest > *shown) {
        *shown = newest;
        // The rectangle has no width, so only the vertical position matters.
        ImGui::ScrollToRect(ImGui::GetCurrentWindow(), ImRect(start, ImVec2(start.x, ImGui::GetItemRectMax().y)),
                            ImGuiScrollFlags_KeepVisibleEdgeY | ImGuiScrollFlags_NoScrollParent);
    }
    return true;
}

void phasePill(TransferPhase phase) {
    // Amber stands for the phases not named below.
    ImVec4 colour = palette.amber;
    if (phase == TransferPhase::idle)
        colour = palette.dim;
    else if (phase == TransferPhase::complete)
        colour = palette.live;
    else if (phase == TransferPhase::failed)
        colour = palette.error;
    const std::string text = transferPhaseLabel(phase);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 s = ImGui::CalcTextSize(text.c_str());
    const ImVec2 end(p.x + s.x + 16, p.y + s.y + 4);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec4 fill = colour;
    fill.w = 0.22f;
    draw->AddRectFilled(p, end, ImGui::GetColorU32(fill), 20);
    draw->AddRect(p, end, ImGui::GetColorU32(colour), 20, 0, 1);
    draw->AddText(ImVec2(p.x + 8, p.y + 2), ImGui::GetColorU32(colour), text.c_str());
    // Draw list calls take no room in the layout. The dummy claims the pill's full size, the text
    // plus 16 by 4, so the next item does not land on top of it.
    ImGui::Dummy(ImVec2(s.x + 16, s.y + 4));
}

// ---- Texts from data ----

void pushKeyId(std::string_view key) {
    // Not ImGui's own string hash, which starts again at "###"; nor its CRC of the bytes, which
    // cancels out under a PushID of the same key.
    const std::size_t hash = std::hash<std::string_view>{}(key);
    // Folds the upper half of a 64-bit hash into the lower, since the cast to int keeps just 32
    // bits: 0x0000000100000002 becomes 3.
    ImGui::PushID(static_cast<int>(hash ^ (hash >> 32)));
}

bool textSelectable(std::string_view key, std::string_view text, bool selected, ImGuiSelectableFlags flags) {
    // The end is passed explicitly because a string_view need not end in a zero.
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // Lowers the text to the baseline of the current line, as when framed items share the row. It
    // is read before the Selectable, which moves the layout on.
    pos.y += ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
    pushKeyId(key);
    // As wide as the text for the layout, spanning the row as a labelled one does.
    const bool clicked =
        ImGui::Selectable("##text", selected, flags | ImGuiSelectableFlags_SpanAvailWidth, ImVec2(size.x, 0));
    ImGui::PopID();
    // Drawn where ImGui draws a label, without cutting it at "##".
    const ImRect item(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (ImGui::IsItemVisible())
        ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), pos, ImVec2(item.Max.x, pos.y + size.y), text.data(),
                                   text.data() + text.size(), &size, ImGui::GetStyle().SelectableTextAlign, &item);
    return clicked;
}

bool beginTextCombo(const char* label, std::string_view preview, ImGuiComboFlags flags) {
    // The face's place as BeginCombo lays it out; the text goes on the window's own list,
    // which stays as it is while the open list draws into its popup.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Place, width and draw list are taken before BeginCombo, which moves the cursor and uses up a
    // width set for the next item; when it opens, the popup becomes the current window.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float arrow = (flags & ImGuiComboFlags_NoArrowButton) ? 0.0f : ImGui::GetFrameHeight();
    const ImRect face(min, ImVec2(min.x + ImGui::CalcItemWidth(), min.y + ImGui::GetFrameHeight()));
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const bool open = ImGui::BeginCombo(label, "", flags);
    if (!window->SkipItems && !(flags & ImGuiComboFlags_NoPreview)) {
        const char* end = preview.data() + preview.size();
        const ImVec2 textMin(face.Min.x + style.FramePadding.x, face.Min.y + style.FramePadding.y);
        // Stops the text short of the arrow button, and keeps the right edge from passing the left
        // one when the combo is narrower than its arrow.
        const ImVec2 textMax(std::max(face.Min.x, face.Max.x - arrow), face.Max.y);
        ImGui::RenderTextClippedEx(drawList, textMin, textMax, preview.data(), end, nullptr, ImVec2(0, 0),
                                   nullptr);
    }
    return open;
}

// ---- Buttons and layout ----

std::string bracketCaption(const char* label, bool compact) {
    char caption[64];
    // snprintf cuts and still terminates. The wide form adds four bytes, so a label of up to 59
    // bytes keeps its closing bracket; the compact form adds two and allows 61.
    std::snprintf(caption, sizeof caption, compact ? "[%s]" : "[ %s ]", label);
    return caption;
}

bool bracketButton(const char* label, bool selected, bool compact) {
    // The caption is also the ImGui id, so equal labels in one window need a PushID around them.
    const std::string caption = bracketCaption(label, compact);
    if (selected) ImGui::PushStyleColor(ImGuiCol_Text, palette.amber);
    if (compact) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 0));
    const bool clicked = ImGui::SmallButton(caption.c_str());
    if (compact) ImGui::PopStyleVar();
    if (selected) ImGui::PopStyleColor();
    return clicked;
}

bool wideButton(const char* label, float height) {
    ImGui::PushStyleColor(ImGuiCol_Button, palette.amber);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, palette.accent);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, palette.accent);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.bg);
    // A negative width stretches the button to the right edge of the content, less one pixel.
    const bool clicked = ImGui::Button(label, ImVec2(-1, height));
    ImGui::PopStyleColor(4);
    return clicked;
}

float buttonWidth(const char* label) {
    // Leaves out what follows "##", as the button does when drawn. A 40 wide text with a padding
    // of 4 gives 48. For a bracket button, pass the caption with its brackets.
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

float buttonRowWidth(std::initializer_list<const char*> labels) {
    float width = 0;
    for (const char* label : labels) width += buttonWidth(label);
    // Gaps lie between buttons only: widths of 50, 60 and 70 with a spacing of 8 make 196. The
    // test also keeps an empty list from wrapping size() - 1 around.
    if (labels.size() > 1) width += static_cast<float>(labels.size() - 1) * ImGui::GetStyle().ItemSpacing.x;
    return width;
}

void alignRight(float width, bool sameLine) {
    if (sameLine) ImGui::SameLine();
    const float available = ImGui::GetContentRegionAvail().x;
    // With 300 available, a width of 80 and the cursor at 10, the item starts at 230. Content too
    // wide for the row stays where it is.
    if (available > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + available - width);
}

void sameLineIfFits(float width, float spacing) {
    // The row has to be rejoined first, so that the available width is what is left on it; NewLine
    // then undoes the join when the item is too wide.
    ImGui::SameLine(0, spacing);
    if (width > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
}

void smallGap() { ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y)); }

std::vector<std::pair<float, float>> dashSegments(float length, float dash, float gap) {
    std::vector<std::pair<float, float>> segments;
    // A step of zero or less would keep the loop below from ever reaching the length.
    if (length <= 0 || dash + gap <= 0) return segments;
    // The last dash is cut at the end of the side: length 10, dash 4 and gap 3 give (0, 4) and (7,
    // 10).
    for (float t = 0; t < length; t += dash + gap) segments.emplace_back(t, std::min(t + dash, length));
    return segments;
}

void drawDashedRect(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour, float dash, float gap) {
    // Expects from to be left of or above to, since a negative length yields no dashes. That is
    // why the four calls below run rightwards or downwards.
    auto side = [&](ImVec2 from, ImVec2 to) {
        const bool across = from.y == to.y;
        const float length = across ? to.x - from.x : to.y - from.y;
        for (const auto& [a, b] : dashSegments(length, dash, gap)) {
            if (across)
                drawList->AddLine(ImVec2(from.x + a, from.y), ImVec2(from.x + b, from.y), colour, 1);
            else
                drawList->AddLine(ImVec2(from.x, from.y + a), ImVec2(from.x, from.y + b), colour, 1);
        }
    };
    side(min, ImVec2(max.x, min.y));
    side(ImVec2(max.x, min.y), max);
    side(ImVec2(min.x, max.y), max);
    side(min, ImVec2(min.x, max.y));
}

// ---- Texts ----

void headingText(const char* text) {
    // Lowers the text to line up with buttons and boxes on the same row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(palette.accent, "%s", text);
}

void sectionHeading(const char* text) {
    headingText(text);
    ImGui::Separator();
}

namespace {

// Wrapped at the window's edge and unformatted, so that no length is cut.
void wrappedText(const char* begin, const char* end) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(begin, end);
    ImGui::PopTextWrapPos();
}

}  // namespace

void dimText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette.dim);
    wrappedText(text, nullptr);
    ImGui::PopStyleColor();
}

void bulletLines(const std::vector<std::string>& lines, const ImVec4* colour) {
    for (const std::string& line : lines) {
        // Drawn before the colour is pushed, so the colour applies to the text and not to the dot.
        ImGui::Bullet();
        if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
        wrappedText(line.c_str(), line.c_str() + line.size());
        if (colour) ImGui::PopStyleColor();
    }
}

float textWidth(const std::string& text) { return ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size()).x; }

std::string shortenMiddle(const std::string& text, float maxWidth) { return middleEllipsis(text, maxWidth, textWidth); }

void ellipsizeMiddle(const std::string& text, float maxWidth, const ImVec4& colour) {
    const std::string shown = shortenMiddle(text, maxWidth);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
    ImGui::PopStyleColor();
    // The full text is offered on hover only when something was cut.
    if (shown.size() != text.size() || shown != text) tooltip(text.c_str());
}

// ---- Checkbox and tooltip ----

bool checkboxWrapped(const char* label, bool* value, bool firstInRow, const char* tooltipText) {
    if (!firstInRow) {
        // The square box, the gap and the visible label, which is the width the checkbox will
        // take.
        const float needed =
            ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
        sameLineIfFits(needed);
    }
    const bool changed = ImGui::Checkbox(label, value);
    if (tooltipText) tooltip(tooltipText);
    return changed;
}

bool checkboxWrappedLabel(const char* label, bool* value) {
    ImGui::PushID(label);
    bool changed = ImGui::Checkbox("##box", value);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::AlignTextToFramePadding();
    ImGui::PushTextWrapPos(0.0f);
    // A plain text item rather than the checkbox's own label, because that one does not wrap.
    // Clicks on it are therefore tested by hand below.
    ImGui::TextUnformatted(label);
    ImGui::PopTextWrapPos();
    if (ImGui::IsItemClicked()) {
        *value = !*value;
        changed = true;
    }
    ImGui::PopID();
    return changed;
}

namespace {

// ImGui's short hover delay, timed here: this ImGui has no delayed hover test, and its
// hovered-id timer does not run for items without an id (plain texts).
constexpr double kHoverDelay = 0.15;

// The item under the pointer and when its hover began. The starting lastFrame of -2 counts as a
// gap even at frame 0, so the first hover starts the timer afresh.
struct HoverTimer {
    ImGuiID key = 0;
    int lastFrame = -2;
    double since = 0;
};

bool hoveredLongEnough(ImGuiHoveredFlags flags) {
    if (!ImGui::IsItemHovered(flags)) return false;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiID key = g.LastItemData.ID;
    // Items without an id are told apart by their top left corner and window, so one that moves,
    // as when scrolling, starts its delay again.
    if (key == 0) {
        const ImVec2 min = ImGui::GetItemRectMin();
        const float corner[2] = {min.x, min.y};
        key = ImHashData(corner, sizeof corner, g.CurrentWindow ? g.CurrentWindow->ID : 0);
    }
    static HoverTimer timer;  // one pointer, one hovered item at a time
    const int frame = ImGui::GetFrameCount();
    // Restarts on another item or after a frame without hover. Last seen at frame 100, the timer
    // runs on at 101 but starts over at 102, so callers must ask every frame.
    if (timer.key != key || timer.lastFrame < frame - 1) {
        timer.key = key;
        timer.since = ImGui::GetTime();
    }
    timer.lastFrame = frame;
    return ImGui::GetTime() - timer.since >= kHoverDelay;
}

}  // namespace

// With tooltips off, the hover is not timed either.
bool tooltipDue(ImGuiHoveredFlags flags) { return showTooltips && hoveredLongEnough(flags); }

void tooltip(const char* text) {
    if (!tooltipDue()) return;
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    ImGui::SetTooltip("%s", text);
}

void closeColumnButton(App& app, bool isLeft) {
    ImGui::AlignTextToFramePadding();
    if (bracketButton(isLeft ? "<" : ">", false, false)) {
        (isLeft ? app.uiPrefs.left_collapsed : app.uiPrefs.right_collapsed) = true;
        app.markPrefsDirty();
    }
    // Refers to the button just drawn, so nothing may be drawn between the two.
    tooltip(isLeft ? "close this column (Ctrl+[)" : "close this column (Ctrl+])");
}

}  // namespace qb::app

/*
 * Lays out and draws the fixed parts of each frame: the menu bar, the columns below it and the
 * status bar at the bottom. The menu bar has to be drawn first, because drawMainWindow starts the
 * columns where this frame's bar ends. Column widths and collapsed states live in app.uiPrefs;
 * menus, splitters and strips write them there and mark the prefs dirty. The widths are worked out
 * once at the start of drawMainColumns, so a drag or a reopened column gets its new width in the
 * next frame.
 */
#include "app/frame/main_frame.h"
#include "app/article/preview_column.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/article/details_panel.h"
#include "app/article/source_column.h"
#include "app/core/app.h"
#include "app/core/article/preview_layout.h"
#include "app/core/article/source_actions.h"
#include "app/core/devices/device_actions.h"
#include "app/devices/send_box.h"
#include "app/frame/column_layout.h"
#include "app/frame/toasts.h"
#include "app/ui/key_chords.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

// The values index uiPrefs.keybinds and must agree with the enum in shortcuts.cpp, which runs the
// same actions from the keyboard. The gaps are actions without a menu item here: 1, 4, 5 and 13.
enum Action {
    kConvert = 0,
    kPaste = 2,
    kExport = 3,
    kOpenLibrary = 6,
    kOpenSettings = 7,
    kOpenDevices = 8,
    kOpenLog = 9,
    kToggleDevicePreview = 10,
    kToggleLeftPanel = 11,
    kToggleRightPanel = 12,
    kQuit = 14
};

// Quits through SDL's event queue, so the frame under way is still drawn to its end. SDL copies
// the event, so a local one will do.
void pushQuitEvent() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

}  // namespace

// The returned pointer belongs to the static cache and holds until that action's chord changes.
// The action is not range-checked: it must be from 0 to below kKeyActionCount.
const char* shortcutLabel(App& app, int action) {
    static std::array<std::string, kKeyActionCount> labels;
    static std::array<Chord, kKeyActionCount> chords{};
    const auto i = static_cast<std::size_t>(action);
    const Chord chord = app.uiPrefs.keybinds[i];
    // The cached chords start at 0, the value of an unbound action, so comparing chords alone
    // would miss the first call; the empty label catches it. An unbound action gets " " rather
    // than "" so that its label is not built again in each frame.
    if (chord != chords[i] || labels[i].empty()) {
        chords[i] = chord;
        labels[i] = chord != 0 ? chordText(chord) : " ";
    }
    return labels[i].c_str();
}

void drawMenuBar(App& app) {
    // EndMainMenuBar may be called only when this returned true, hence the early return.
    if (!ImGui::BeginMainMenuBar()) return;
    ImGui::TextColored(palette.amber, "QuillbeamVoduzi");
    ImGui::TextDisabled("|");
    if (ImGui::BeginMenu("file")) {
        if (ImGui::MenuItem("paste", shortcutLabel(app, kPaste))) pasteClipboard(app);
        if (ImGui::MenuItem("convert", shortcutLabel(app, kConvert))) convertSource(app);
        if (ImGui::MenuItem("export...", shortcutLabel(app, kExport), false, app.article.has_value() || packMode(app))) exportClicked(app);
        ImGui::Separator();
        if (ImGui::MenuItem("quit", shortcutLabel(app, kQuit))) pushQuitEvent();
        ImGui::EndMenu();
    }
    ImGui::MenuItem("library", shortcutLabel(app, kOpenLibrary), &app.libraryOpen);
    // The menu item flips a copy, not the flag itself, because opening has to go through
    // openDevicesWindow; closing only clears the flag.
    bool devicesOpen = app.devicesOpen;
    if (ImGui::MenuItem("devices", shortcutLabel(app, kOpenDevices), &devicesOpen)) {
        if (devicesOpen)
            openDevicesWindow(app);
        else
            app.devicesOpen = false;
    }
    UiPrefs& prefs = app.uiPrefs;
    if (ImGui::BeginMenu("view")) {
        // The prefs store "collapsed" while the menu ticks "open", so the value is inverted on the
        // way in and again on the way back.
        bool sourceOpen = !prefs.left_collapsed;
        if (ImGui::MenuItem("source column", shortcutLabel(app, kToggleLeftPanel), &sourceOpen)) {
            prefs.left_collapsed = !sourceOpen;
            app.markPrefsDirty();
        }
        bool rightOpen = !prefs.right_collapsed;
        if (ImGui::MenuItem("right column", shortcutLabel(app, kToggleRightPanel), &rightOpen)) {
            prefs.right_collapsed = !rightOpen;
            app.markPrefsDirty();
        }
        ImGui::MenuItem("device preview", shortcutLabel(app, kToggleDevicePreview), &app.devicePreview);
        ImGui::Separator();
        if (ImGui::MenuItem("reset column widths")) {
            prefs.left_width = kDefaultLeftWidth;
            // The same 0 that a double click on the right splitter stores.
            prefs.right_width = 0;
            prefs.left_collapsed = false;
            prefs.right_collapsed = false;
            app.markPrefsDirty();
        }
        ImGui::EndMenu();
    }
    ImGui::MenuItem("log", shortcutLabel(app, kOpenLog), &app.logOpen);
    ImGui::MenuItem("settings", shortcutLabel(app, kOpenSettings), &app.settingsOpen);
    drawSendBox(app);
    ImGui::EndMainMenuBar();
}

namespace {

// NoBringToFrontOnFocus keeps "##main" and "##status" behind the floating windows when they are
// clicked; without it a click on a column would cover an open log window.
constexpr ImGuiWindowFlags kFrameFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

// Fills one row from the left with the helper's state, the jobs and the newest log line, and from
// the right with the clock and the image text. The right part is measured before the log line is
// drawn, since the log line gets only the room left between.
void drawStatusBar(App& app, float height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float spacing = style.ItemSpacing.x;
    const ImVec2 pos = ImGui::GetWindowPos();
    const float width = ImGui::GetWindowWidth();
    ImGui::GetWindowDrawList()->AddLine(pos, ImVec2(pos.x + width, pos.y), ImGui::GetColorU32(palette.muted), 1);
    // Centres the row: with a frame padding of 3 and a frame height of 19 the bar is 25 high, and
    // the row starts at (25 - 19) / 2 = 3.
    ImGui::SetCursorPosY((height - ImGui::GetFrameHeight()) / 2);
    ImGui::AlignTextToFramePadding();

    // Three states: running, enabled but not running (the error colour), and switched off.
    const ImVec4 helperColour =
        app.helper.running() ? palette.live : app.settings.helperServerEnabled ? palette.error : palette.dim;
    ImGui::TextColored(helperColour, "%s", app.helperStatus.c_str());
    ImGui::SameLine();
    ImGui::TextDisabled(" - ");
    ImGui::SameLine();
    int working = 0;
    // Save jobs are left out, so the bar reads "idle" and offers no cancel button while only a
    // save runs.
    for (const auto& job : app.jobs)
        if (!job->done.load() && job->kind != JobKind::Save) ++working;
    if (working == 0) {
        ImGui::TextDisabled("idle");
    } else {
        ImGui::TextColored(palette.amber, "working %c  %d job%s", spinnerChar(), working, working > 1 ? "s" : "");
        ImGui::SameLine();
        if (ImGui::SmallButton("cancel all")) app.cancelAllJobs();
        tooltip("cancel every running job");
    }

    const std::string images = imageStatusText(app);
    static char clock[8] = "--:--";
    // The -1 matches no real minute, so the first frame replaces the "--:--". After that the local
    // time is worked out only when the minute changes, not in each frame.
    static long long clockMinute = -1;
    const std::time_t now = std::time(nullptr);
    if (now / 60 != clockMinute) {
        clockMinute = now / 60;
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(clock, sizeof clock, "%H:%M", &local);
    }
    // Must add up to what is drawn at the end of this function, including the gap of 2 * spacing
    // between image text and clock.
    float right = ImGui::CalcTextSize(clock).x;
    if (!images.empty()) right += ImGui::CalcTextSize(images.c_str()).x + 2 * spacing;

    ImGui::SameLine(0, 2 * spacing);
    // The newest log line a user reads, clipped where the clock's room begins; the clock goes there.
    bool atClock = false;
    if (const LogLine* last = app.log.statusLine()) {
        const float x = ImGui::GetCursorScreenPos().x;
        // With the window at 0, 1000 wide, a padding of 8, a spacing of 8 and 100 for the right
        // part, the limit is 1000 - 8 - 100 - 16 = 876.
        const float limit = pos.x + width - style.WindowPadding.x - right - 2 * spacing;
        // With 40 pixels or less the line would be an unreadable stub, so it is left out: at a
        // limit of 876 it is drawn from x = 835 but not from 836.
        if (limit > x + 40) {
            const std::string text = last->time + "  " + last->text;
            ImGui::PushClipRect(ImVec2(x, pos.y), ImVec2(limit, pos.y + height), true);
            ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
            ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
            ImGui::PopStyleColor();
            ImGui::PopClipRect();
            ImGui::SameLine();
            // Clipping hides the text but does not shorten the item, so SameLine alone would put
            // the cursor after the full length of a long line, perhaps beyond the window.
            ImGui::SetCursorScreenPos(ImVec2(limit, ImGui::GetCursorScreenPos().y));
            atClock = true;
        }
    }
    alignRight(right, !atClock);
    if (!images.empty()) {
        const bool loading = fetchingImages(app);
        ImGui::TextColored(loading ? palette.amber : palette.dim, "%s", images.c_str());
        tooltip("images in the book of this article");
        ImGui::SameLine(0, 2 * spacing);
    }
    ImGui::TextUnformatted(clock);
}

// Where the room under the main menu bar of this frame begins. The work area still has the bar
// of the frame before (none in the first frame), and it leaves out the bar's extra height that
// keeps its text off the display's edge when the frame padding is thin.
float belowMenuBar(const ImGuiViewport& viewport) {
    // Depends on the name ImGui gives its main menu bar. Active is set only once the bar has begun
    // in this frame; otherwise the viewport's work area has to serve.
    const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    return bar && bar->Active ? bar->Pos.y + bar->Size.y : viewport.WorkPos.y;
}

}  // namespace

// Splits the viewport without a gap: with top 20, bottom 720 and a status height of 25, "##main"
// covers 20 to 695 and "##status" 695 to 720.
void drawMainWindow(App& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float statusHeight = 2 * style.FramePadding.y + ImGui::GetFrameHeight();
    const float top = belowMenuBar(*viewport);
    const float bottom = viewport->WorkPos.y + viewport->WorkSize.y;

    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, top));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, bottom - statusHeight - top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.ItemSpacing);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##main", nullptr, kFrameFlags);
    // Begin has taken padding, border and rounding into the window by now. Popping them here,
    // before the content is drawn, keeps them from windows and popups opened inside.
    ImGui::PopStyleVar(3);
    drawMainColumns(app, ImGui::GetContentRegionAvail().y);
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, bottom - statusHeight));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, statusHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1.5f * style.ItemSpacing.x, 0.5f * style.FramePadding.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##status", nullptr, kFrameFlags | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(3);
    drawStatusBar(app, statusHeight);
    ImGui::End();
}

namespace {

// A column's padding: a share of the window's.
constexpr float kColumnPadding = 0.75f;

// One column: a bordered child of its width that always uses its (smaller) padding.
template <class Draw>
void column(const char* id, float width, float height, Draw draw) {
    // A copy taken before the push, as the style itself holds the reduced padding after it.
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kColumnPadding * padding.x, kColumnPadding * padding.y));
    ImGui::BeginChild(id, ImVec2(width, height), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Popped before draw runs, so that children and popups inside the column start from the normal
    // padding again.
    ImGui::PopStyleVar();
    draw();
    ImGui::EndChild();
}

// The width of a column whose content needs the given width: its padding and a scroll bar around.
float columnAround(float content) {
    // Has to use the same padding share as column(): a content of 200 with a window padding of 8
    // and a scroll bar of 14 needs 200 + 12 + 14 = 226.
    const ImGuiStyle& style = ImGui::GetStyle();
    return content + 2 * kColumnPadding * style.WindowPadding.x + style.ScrollbarSize;
}

}  // namespace

// Draws left to right: source column or strip, splitter, preview, splitter, details column or
// strip. The height is given by the caller and shared by all five.
void drawMainColumns(App& app, float height) {
    const UiPrefs& prefs = app.uiPrefs;
    const float available = ImGui::GetContentRegionAvail().x;
    // Taken before anything is drawn, because the cursor moves on with each column, while both
    // splitters need the left edge of the whole row to turn a pointer position into a width.
    const float originX = ImGui::GetCursorScreenPos().x;
    const ColumnWidths w =
        columnWidths(available, prefs.left_width, prefs.right_width, prefs.left_collapsed, prefs.right_collapsed,
                     columnAround(detailsLeastWidth()));
    const float widths[2] = {w.left, w.right};

    if (prefs.left_collapsed)
        drawCollapsedStrip(app, "source", true, height);
    else
        column("##src", w.left, height, [&] { drawSourceColumn(app); });
    // No spacing here or at the other joins: the splitters themselves are the gaps between the
    // columns.
    ImGui::SameLine(0, 0);
    columnSplitter(app, "##splitL", height, !app.uiPrefs.left_collapsed, true, originX, available, widths);
    ImGui::SameLine(0, 0);
    column("##prev", w.centre, height, [&] {
        // The toasts' area until the preview names the part that shows the text.
        publishToastArea(app);
        drawPreview(app);
    });
    ImGui::SameLine(0, 0);
    columnSplitter(app, "##splitR", height, !app.uiPrefs.right_collapsed, false, originX, available, widths);
    ImGui::SameLine(0, 0);
    if (app.uiPrefs.right_collapsed)
        drawCollapsedStrip(app, "details", false, height);
    else
        column("##right", w.right, height, [&] { drawDetailsPanel(app); });
}

// One draggable gap. originX and availX describe the whole row, and widths holds the left and
// right column's width; a drag uses the width of the column on the other side.
void columnSplitter(App& app, const char* id, float height, bool active, bool isLeft, float originX, float availX,
                    const float widths[2]) {
    const ImVec2 size(kSplitterWidth, height);
    if (!active) {
        // Beside a collapsed column the gap takes the same room but reacts to nothing, so the
        // layout keeps its place.
        ImGui::Dummy(size);
        return;
    }
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(id, size);
    // The active test keeps the line and the cursor during a drag in which the pointer has run
    // ahead of the splitter.
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        ImVec4 line = palette.amber;
        line.w = 0.7f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + 3, p.y), ImVec2(p.x + 3, p.y + height),
                                            ImGui::GetColorU32(line), 2);
    }
    UiPrefs& prefs = app.uiPrefs;
    // Handled before the drag, and with a return: the second press also makes the button active,
    // and a slight movement in that frame would overwrite the reset width.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        if (isLeft)
            prefs.left_width = kDefaultLeftWidth;
        else
            prefs.right_width = 0;
        app.markPrefsDirty();
        return;
    }
    // The delta only tells whether the pointer moved, so a press without movement neither changes
    // the width nor dirties the prefs. The width comes from the pointer's position, so errors do
    // not add up over the drag.
    if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0) {
        const float mouseX = ImGui::GetIO().MousePos.x;
        if (isLeft)
            prefs.left_width = draggedLeftWidth(availX, originX, mouseX, widths[1]);
        else
            prefs.right_width = draggedRightWidth(availX, originX, mouseX, widths[0]);
        app.markPrefsDirty();
    }
}

// The whole strip opens the column: the arrow button at the top and an invisible button over the
// rest.
void drawCollapsedStrip(App& app, const char* name, bool isLeft, float height) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2, 4));
    ImGui::BeginChild(isLeft ? "##srcStrip" : "##rightStrip", ImVec2(kCollapsedWidth, height), true,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    ImGui::PushStyleColor(ImGuiCol_Text, palette.amber);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, ImGui::GetStyle().FramePadding.y));
    bool open = ImGui::Button(isLeft ? ">" : "<", ImVec2(-1, 0));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    tooltip(isLeft ? "open the source column (Ctrl+[)" : "open the right column (Ctrl+])");

    // The column's name, written downwards one byte a line.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const float available = ImGui::GetContentRegionAvail().x;
    const float line = ImGui::GetTextLineHeight();
    const ImU32 dim = ImGui::GetColorU32(palette.dim);
    float y = cursor.y + line / 2;
    for (const char* c = name; *c; ++c, y += line) {
        // Each byte becomes a string of its own, so names must be ASCII; a UTF-8 character of
        // several bytes would be torn apart.
        const char letter[2] = {*c, 0};
        const float w = ImGui::CalcTextSize(letter).x;
        // Centred in the strip: 20 available and a letter 7 wide give an offset of 6.5. The draw
        // list does not move the cursor, so the button below can cover the letters.
        draw->AddText(ImVec2(cursor.x + (available - w) / 2, y), dim, letter);
    }
    const ImVec2 rest = ImGui::GetContentRegionAvail();
    // ImGui does not accept an invisible button of zero size, hence the height check and the
    // minimum width of 1.
    if (rest.y > 1 && ImGui::InvisibleButton("##expand", ImVec2(std::max(1.0f, rest.x), rest.y))) open = true;
    if (open) {
        (isLeft ? app.uiPrefs.left_collapsed : app.uiPrefs.right_collapsed) = false;
        app.markPrefsDirty();
    }
    ImGui::EndChild();
}

}  // namespace qb::app

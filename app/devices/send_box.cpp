/*
 * Lays out the device picker, the send button and the status pill at the right end of the current
 * menu bar. ImGui places items as they are submitted, so drawSendBox first measures all three,
 * then moves the cursor and draws them from left to right. Devices, selection and progress are
 * read from App each frame; a click only starts a job, and the pill follows it through
 * app.sendProgress.
 */
#include "app/devices/send_box.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/article/details_edit.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/send_box_state.h"
#include "app/core/devices/send_jobs.h"
#include "app/core/pack/pack_output_jobs.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

// Any phase that is neither finished, failed nor idle counts as under way and is amber.
ImVec4 pillColour(TransferPhase phase) {
    switch (phase) {
        case TransferPhase::complete: return palette.live;
        case TransferPhase::failed: return palette.error;
        case TransferPhase::idle: return palette.dim;
        default: return palette.amber;
    }
}

// With no devices saved there is nothing to choose, so a plain button takes the combo's place and
// width and preview go unused.
void drawDeviceCombo(App& app, float width, const std::string& preview) {
    if (app.devices.empty()) {
        if (ImGui::Button("add device")) openDevicesWindow(app);
        tooltip("find the reader on the network and add it");
        return;
    }
    ImGui::SetNextItemWidth(width);
    if (beginTextCombo("##device", preview)) {
        for (const DeviceProfile& d : app.devices) {
            const bool selected = d.id == app.selectedDeviceId;
            if (textSelectable(d.id, deviceComboItem(d), selected)) chooseDevice(app, d);
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::Separator();
        if (ImGui::Selectable("add device...")) {
            openDevicesWindow(app);
            // Set after the call, so this value stands whatever view the call left; "manage
            // devices..." keeps the call's own choice.
            app.deviceForm.view = 0;
        }
        if (ImGui::Selectable("manage devices...")) openDevicesWindow(app);
        ImGui::EndCombo();
    }
    tooltip("the device that gets the file");
}

// Paints through the draw list, which takes up no layout space; the invisible button at the end
// claims the same area and gives the tooltip something to hover.
void drawPill(App& app, const std::string& text) {
    const ImVec4 colour = pillColour(app.sendProgress.phase);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 t = ImGui::CalcTextSize(text.c_str());
    const float h = ImGui::GetFrameHeight();
    const ImVec2 a(p.x, p.y + 2);
    // Eight pixels of padding on each side of the text, so a text 50 pixels wide makes a pill of
    // 66.
    const ImVec2 b(p.x + t.x + 16, p.y + h - 2);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec4 fill = colour;
    fill.w = 0.22f;
    draw->AddRectFilled(a, b, ImGui::GetColorU32(fill), 20);
    draw->AddRect(a, b, ImGui::GetColorU32(colour), 20, 0, 1);
    draw->AddText(ImVec2(p.x + 8, a.y + (b.y - a.y - t.y) * 0.5f), ImGui::GetColorU32(colour), text.c_str());

    if (app.isJobRunning(JobKind::Send)) {
        const float width = b.x - a.x;
        // One pixel below the pill, still inside the frame height that the invisible button
        // claims.
        const float y = b.y + 1;
        draw->AddLine(ImVec2(a.x, y), ImVec2(b.x, y), ImGui::GetColorU32(palette.muted), 2);
        const double fraction = app.sendProgress.fraction;
        // A negative fraction means the progress is not known, and a sweeping segment is drawn
        // instead. A known one is capped at 1 so the line cannot run past the pill.
        if (fraction >= 0) {
            draw->AddLine(ImVec2(a.x, y), ImVec2(a.x + static_cast<float>(std::min(fraction, 1.0)) * width, y),
                          ImGui::GetColorU32(palette.amber), 2);
        } else {
            // The segment covers 30% of the width and crosses in 1.25 seconds, then starts again
            // at the left. For a width of 100 it has 70 pixels to travel: one second into a pass
            // it is at 0.8 * 70 = 56.
            const float segment = 0.3f * width;
            const double sweep = 0.8 * ImGui::GetTime();
            const float left = a.x + static_cast<float>(sweep - std::floor(sweep)) * (width - segment);
            draw->AddLine(ImVec2(left, y), ImVec2(left + segment, y), ImGui::GetColorU32(palette.amber), 2);
        }
    }
    ImGui::InvisibleButton("##pill", ImVec2(t.x + 16, h));
    if (tooltipDue()) {
        const std::string tip = sendPillTooltip(app);
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(36 * ImGui::GetFontSize());
        ImGui::TextUnformatted(tip.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

}  // namespace

void drawSendBox(App& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = ImGui::GetFontSize();
    std::string preview = sendComboPreview(app);
    const std::string pill = sendPillText(app.sendProgress);

    float combo = 0;
    if (app.devices.empty())
        combo = buttonWidth("add device");
    else
        combo = std::clamp(ImGui::CalcTextSize(preview.c_str()).x + ImGui::GetFrameHeight() + 3 * style.FramePadding.x,
                           10 * font, 18 * font);
    const float send = buttonWidth("send") + font;
    // Reserves at least the width of "uploading 100%", so the row does not shift while shorter
    // status texts come and go. The 16 matches the pill's padding.
    const float room = std::max(ImGui::CalcTextSize("uploading 100%").x, ImGui::CalcTextSize(pill.c_str()).x) + 16;
    // Where the menus leave too little, the combo gives way (its device shortened in the middle).
    const float right = room + send + 3 * style.ItemSpacing.x;
    // With the content edge at 600, the cursor at 200 and 250 needed on the right, a combo of 200
    // shrinks to 150. It stops at six font sizes, even if the row then runs over.
    if (!app.devices.empty()) {
        combo = std::max(std::min(combo, ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX() - right), 6 * font);
        // The arrow square and the padding on both sides are not available to the text.
        preview = shortenMiddle(preview, combo - ImGui::GetFrameHeight() - 2 * style.FramePadding.x);
    }
    // Only ever moves to the right: without spare room the box follows directly after the menus
    // instead of covering them.
    const float start = ImGui::GetWindowContentRegionMax().x - (right + combo);
    if (start > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(start);

    drawDeviceCombo(app, combo, preview);

    const SendButtonState button = sendButtonState(app);
    ImGui::BeginDisabled(!button.enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, palette.amber);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, palette.accent);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, palette.accent);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.bg);
    if (ImGui::Button("send", ImVec2(send, 0))) {
        if (packMode(app))
            jobPackSend(app);
        else
            jobSend(app);
    }
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
    // ImGui reports no hover for a disabled item without this flag, and the tooltip is wanted then
    // too.
    if (tooltipDue(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", button.tooltip);

    // The text measured above, taken before a click could change the progress, so it fits the
    // reserved room.
    drawPill(app, pill);
}

}  // namespace qb::app

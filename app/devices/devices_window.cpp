/*
 * Draws the devices window, which holds either the device form, when deviceForm.view is 1, or the
 * panel of found and saved readers. The panel is drawn from the lists in app; presses start jobs
 * or open the form through editDevice, and later frames show the results from the state in app.
 * Deleting runs through three functions: a row stores pendingDeleteId and raises a flag,
 * drawSavedDevices opens the popup, and drawDeleteModal asks and acts. The form shares
 * drawFailureExplanation for its own errors.
 */
#include "app/devices/devices_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/core/app.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/device_jobs.h"
#include "app/core/devices/discover_job.h"
#include "app/core/devices/send_jobs.h"
#include "app/devices/device_form.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "app/ui/window_scale.h"
#include "net/explain_error.h"
#include "output/epub_article.h"

namespace qb::app {

namespace {

// The row is one selectable without visible text, narrowed to leave room for the add button. Its
// texts are painted over it through the draw list, so they take no part in layout or clicks.
void drawFoundRow(App& app, int i, const net::FoundReader& reader) {
    DeviceFormState& form = app.deviceForm;
    const ImGuiStyle& style = ImGui::GetStyle();
    // All rows use the labels "##row" and "add"; the index keeps their ids apart.
    ImGui::PushID(i);
    const float width = ImGui::GetContentRegionAvail().x - buttonWidth("add") - style.ItemSpacing.x;
    const bool selected = i == form.selectedFound;
    if (ImGui::Selectable("##row", selected, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(width, 0))) {
        form.selectedFound = i;
        // AllowDoubleClick makes the selectable report the second click too: the first selects the
        // row, the second also opens the form.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            const DeviceProfile profile = newDeviceFromFound(&reader);
            editDevice(app, profile, false);
        }
    }
    const std::string tip = foundReaderTooltip(reader);
    tooltip(tip.c_str());

    // These describe the last item drawn, so they have to be read before the add button becomes
    // that item.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Centres the line in the row: with a row 20 high and text 14 high it starts 3 below the top.
    const float y = min.y + (max.y - min.y - ImGui::GetTextLineHeight()) * 0.5f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const std::string kind = foundReaderKind(reader);
    const float kindX = max.x - style.ItemSpacing.x - ImGui::CalcTextSize(kind.c_str()).x;
    draw->AddText(ImVec2(kindX, y), ImGui::GetColorU32(palette.dim), kind.c_str());
    // The kind is already drawn at the right; address and name are cut one gap before it, so a
    // long hostname cannot run into it. The last argument intersects this with the clip in force,
    // which keeps a half-scrolled row inside the list box.
    draw->PushClipRect(min, ImVec2(kindX - style.ItemSpacing.x, max.y), true);
    draw->AddText(ImVec2(min.x, y), ImGui::GetColorU32(palette.fg), reader.ip.c_str());
    const float nameX = min.x + ImGui::CalcTextSize(reader.ip.c_str()).x + 2 * style.ItemSpacing.x;
    const std::string name = reader.hostname.empty() ? "-" : reader.hostname;
    draw->AddText(ImVec2(nameX, y), ImGui::GetColorU32(selected ? palette.amber : palette.dim), name.c_str());
    draw->PopClipRect();

    ImGui::SameLine();
    if (ImGui::SmallButton("add")) {
        const DeviceProfile profile = newDeviceFromFound(&reader);
        editDevice(app, profile, false);
    }
    ImGui::PopID();
}

void drawFoundReaders(App& app) {
    DeviceFormState& form = app.deviceForm;
    const bool running = discoverOnFirstShow(app);

    headingText("found on the network");
    // The measured text has a place for the spinner character, and the button below takes the same
    // width, so it keeps its size when a search starts.
    alignRight(buttonWidth("discover |"), true);
    ImGui::BeginDisabled(running);
    // Only what follows ### makes the id, so the button stays the same item while its visible text
    // changes with the spinner.
    char label[48];
    if (running)
        std::snprintf(label, sizeof label, "discover %c###disc", spinnerChar());
    else
        std::snprintf(label, sizeof label, "discover###disc");
    if (ImGui::Button(label, ImVec2(buttonWidth("discover |"), 0))) jobDiscover(app);
    ImGui::EndDisabled();
    tooltip("Find CrossPoint devices on the LAN (UDP port 8134).");
    ImGui::Separator();

    const int count = static_cast<int>(app.foundReaders.size());
    // A new search may have left a shorter list than the one the row was chosen from; a stale
    // index would reach past its end below.
    if (form.selectedFound >= count) form.selectedFound = -1;
    // The box is two to five rows tall: an empty list still gets two, and eight readers scroll
    // within five.
    const int rows = std::clamp(count, 2, 5);
    if (ImGui::BeginListBox("##found", ImVec2(-1, rows * ImGui::GetFrameHeightWithSpacing() + 6))) {
        if (running) {
            drawSpinner();
            ImGui::SameLine();
            ImGui::TextDisabled("searching...");
        } else if (count == 0) {
            ImGui::TextDisabled("%s", app.discoveryDone ? "no device replied" : "press discover");
        }
        // Adding a reader opens the form; the list is read from a copy.
        const std::vector<net::FoundReader> found = app.foundReaders;
        for (int i = 0; i < count; ++i) drawFoundRow(app, i, found[static_cast<std::size_t>(i)]);
        ImGui::EndListBox();
    }
    // The advice waits for a search that ended with nothing; before that the list itself says what
    // to press.
    if (app.discoveryDone && count == 0 && !running)
        dimText("Check that the reader is on Wi-Fi and its file transfer screen is open. You can also type the address "
                "after add.");
    smallGap();
    const float height = 1.4f * ImGui::GetFrameHeight();
    if (form.selectedFound >= 0) {
        if (wideButton("add the selected device", height)) {
            const DeviceProfile profile =
                newDeviceFromFound(&app.foundReaders[static_cast<std::size_t>(form.selectedFound)]);
            editDevice(app, profile, false);
        }
    } else if (wideButton("add a device by address", height)) {
        editDevice(app, newDeviceFromFound(nullptr), false);
    }
}

void drawSavedDevice(App& app, const DeviceProfile& d, bool sending, bool testing, bool& deletePressed) {
    // The device's own id keeps the equally named buttons of the rows apart, even for two devices
    // of the same name.
    ImGui::PushID(d.id.c_str());
    const bool current = d.id == app.selectedDeviceId;
    const bool confirmed = !d.lastConnectedAt.empty();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(current ? palette.amber : palette.fg, "%s", d.name.c_str());
    ImGui::SameLine();
    // The host or drive path stands whole in what the state and the buttons leave; where it
    // does not fit there, it goes to a line of its own below, shortened in the middle only when
    // even that line is too short.
    const char* state = confirmed ? "confirmed" : "unconfirmed";
    const float buttons = buttonRowWidth({"use", "edit", "delete", "..."});
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // What is left for the host after the state, the buttons and three gaps. With 500 free, a
    // state of 80, buttons of 200 and gaps of 8, a host up to 196 wide stays in the row.
    const float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(state).x - buttons - 3 * spacing;
    const ImVec4 hostColour = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
    const bool hostInRow = ImGui::CalcTextSize(d.host.c_str()).x <= room;
    if (hostInRow) {
        ImGui::TextColored(hostColour, "%s", d.host.c_str());
        ImGui::SameLine();
    }
    ImGui::TextColored(confirmed ? palette.live : palette.dim, "%s", state);
    sameLineIfFits(buttons);
    alignRight(buttons, false);

    // Off only for the device that is both selected and confirmed. A selected one that is
    // unconfirmed can still be pressed, and the tip then speaks of testing and confirming.
    ImGui::BeginDisabled(current && confirmed);
    if (ImGui::SmallButton("use")) useDevice(app, d);
    ImGui::EndDisabled();
    tooltip(confirmed ? "send to this device" : "test and confirm this device");
    ImGui::SameLine();
    if (ImGui::SmallButton("edit")) editDevice(app, d, true);
    ImGui::SameLine();
    if (ImGui::SmallButton("delete")) {
        // The id is kept and not a reference to the row, which is part of a copy that ends with
        // this frame, while the question may stay open for many.
        app.deviceForm.pendingDeleteId = d.id;
        deletePressed = true;
    }
    ImGui::SameLine();
    // OpenPopup and BeginPopup both run under the row's id, which gives each device a tools popup
    // of its own.
    if (ImGui::SmallButton("...")) ImGui::OpenPopup("tools");
    tooltip("tools");
    if (ImGui::BeginPopup("tools")) {
        if (ImGui::MenuItem("test connection", nullptr, false, !testing)) jobTest(app, d, TestTarget::SavedDevice);
        if (ImGui::MenuItem("send test epub", nullptr, false, !sending)) jobSendFileTo(app, d, output::makeTestEpub());
        ImGui::EndPopup();
    }
    if (!hostInRow) ellipsizeMiddle(d.host, ImGui::GetContentRegionAvail().x, hostColour);
    ImGui::PopID();
}

void drawSavedDevices(App& app) {
    smallGap();
    ImGui::TextDisabled("saved devices");
    ImGui::Separator();
    bool deletePressed = false;
    if (app.devices.empty()) {
        dimText("No saved device yet. Add one from the list above.");
    } else {
        const bool sending = app.isJobRunning(JobKind::Send);
        const bool testing = app.isJobRunning(JobKind::Test);
        // A row's buttons may reload the list: the rows are drawn from a copy.
        const std::vector<DeviceProfile> devices = app.devices;
        for (const DeviceProfile& d : devices) drawSavedDevice(app, d, sending, testing, deletePressed);
        drawJobRows(app, JobKind::Test);
        drawJobRows(app, JobKind::Send);
        // An earlier result is held back while a new test runs, so it cannot be taken for the new
        // one.
        if (app.deviceTest && !app.isJobRunning(JobKind::Test)) {
            if (app.deviceTest->ok)
                ImGui::TextColored(palette.live, "connected (%d ms)", app.deviceTest->latencyMs);
            else if (app.deviceTest->error)
                drawFailureExplanation(*app.deviceTest->error, app.deviceTestMethod);
        }
    }
    // A popup's id depends on the id stack. Opened here, after the rows have popped theirs, it
    // gets the id under which drawDeleteModal looks it up; opened inside a row it would not be
    // found.
    if (deletePressed) ImGui::OpenPopup("delete device?");
}

void drawDeleteModal(App& app) {
    // EndPopup may be called only when this returned true, hence the early return.
    if (!ImGui::BeginPopupModal("delete device?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const std::string label = pendingDeleteLabel(app);
    ImGui::Text("delete device %s?", label.c_str());
    if (ImGui::Button("delete")) {
        deletePendingDevice(app);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("cancel")) {
        // Cancelling drops the stored id, so no device is left marked for deletion.
        app.deviceForm.pendingDeleteId.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

void drawDevicesWindow(App& app) {
    if (!app.devicesOpen) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 places the window's centre, not its corner, at half the width and 45
    // percent of the height of the work area. FirstUseEver leaves a placement that is already
    // saved alone.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                   viewport->WorkPos.y + viewport->WorkSize.y * 0.45f),
                            ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    // 560x600 at the first scale, grown with the interface's font while the screen has room.
    const float font = ImGui::GetFontSize();
    // At a font size of 16 this gives 560 by 600, at 32 it gives 1120 by 1200, each cut to nine
    // tenths of the work area.
    ImGui::SetNextWindowSize(ImVec2(std::min(35 * font, 0.9f * viewport->WorkSize.x),
                                    std::min(37.5f * font, 0.9f * viewport->WorkSize.y)),
                             ImGuiCond_FirstUseEver);
    // The pointer gives the window its close button, which clears the flag, so the next frame
    // returns early above.
    if (ImGui::Begin("devices", &app.devicesOpen)) {
        followFontSize();
        if (app.deviceForm.view == 1)
            drawDeviceForm(app);
        else
            drawDevicePanel(app);
    }
    // Begin needs its End even when it returns false for a collapsed window, so this stays outside
    // the branch.
    ImGui::End();
}

void drawDevicePanel(App& app) {
    drawFoundReaders(app);
    drawSavedDevices(app);
    // Drawn after the saved devices, so the question appears in the same frame as the press that
    // opened it.
    drawDeleteModal(app);
}

void drawFailureExplanation(const TransferError& error, TransportMethod method) {
    // The headline, what happened (the error's own words among it) and what to try, each once.
    const net::FailureHints explained = net::explainTransferError(error, method);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.error);
    // A position of 0 wraps at the right edge of the window. The title goes out unformatted, so a
    // percent sign in it is shown as it stands.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(explained.title.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    const std::string message = net::unexplainedMessage(error, explained);
    if (!message.empty()) dimText(message.c_str());
    bulletLines(explained.detail, nullptr);
    bulletLines(explained.hints, &palette.dim);
}

}  // namespace qb::app

/*
 * Draws the form that adds or edits a device and leads from a connection test to a confirmation.
 * The fields edit app.deviceForm.profile in place. drawDeviceForm takes the job states and
 * formTested once, before the fields, so that the step marks and the buttons agree within a frame.
 * Presses go to the form actions, and their outcome is read back in drawStatus from form.test,
 * app.sendProgress and app.lastVoduZiror.
 */
#include "app/devices/device_form.h"

#include <imgui.h>

#include <string>

#include "app/core/app.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/device_jobs.h"
#include "app/devices/devices_window.h"
#include "app/devices/folder_browser_panel.h"
#include "app/platform/path_hints.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/path_chooser.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "net/reader_folders.h"

namespace qb::app {

namespace {

void drawFields(App& app) {
    DeviceProfile& p = app.deviceForm.profile;
    // The labels stand in one column right of the fields, as wide as the widest of them.
    const float column = labelColumnWidth(
        {"name", "drive", "host", "port", "method", "folder", "firmware", "user name", "password", "default format", "notes"});
    const auto label = [column](const char* text) { return columnLabel(text, column); };
    inputText(label("name").c_str(), &p.name);
    // Both branches edit p.host: it holds a drive path for the folder method and a network address
    // for the others.
    if (p.method == TransportMethod::folder) {
        inputTextWithHint(label("drive").c_str(), kReaderDriveHint, &p.host);
    } else {
        const std::string hint = std::string(kReaderMdnsHost) + " or 192.168.x.x";
        inputTextWithHint(label("host").c_str(), hint.c_str(), &p.host);
        ImGui::InputInt(label("port").c_str(), &p.port, 0, 0);
    }
    // The combo works on an integer copy; a choice reaches the profile through chooseMethod and
    // not by plain assignment. The firmware below goes the same way through chooseFirmware.
    auto method = static_cast<std::int32_t>(p.method);
    if (optionCombo(label("method").c_str(), transferMethodOptions(), method))
        chooseMethod(p, static_cast<TransportMethod>(method));
    // A method that can list folders gets no text box here; drawDeviceFolderBrowser at the end of
    // the fields serves it, unless it is the folder method, which has its drive button.
    if (!net::canListFolders(static_cast<int>(p.method))) inputText(label("folder").c_str(), &p.targetFolder);
    auto firmware = static_cast<std::int32_t>(p.firmware);
    if (optionCombo(label("firmware").c_str(), firmwareOptions(), firmware))
        chooseFirmware(p, static_cast<DeviceKind>(firmware));
    // TreeNode pushes onto the id stack only when it is open, so TreePop stays inside the branch.
    if (ImGui::TreeNode("login and more")) {
        inputText(label("user name").c_str(), &p.username);
        inputText(label("password").c_str(), &p.password, ImGuiInputTextFlags_Password);
        auto format = static_cast<std::int32_t>(p.defaultFormat);
        if (optionCombo(label("default format").c_str(), outputFormatOptions(), format))
            p.defaultFormat = static_cast<OutputFormat>(format);
        inputTextMultiline(label("notes").c_str(), &p.notes, ImVec2(0, 3 * ImGui::GetTextLineHeight()));
        ImGui::TreePop();
    }

    if (p.method == TransportMethod::folder) {
        if (ImGui::SmallButton("browse...")) {
            // The answer goes to this form only while it still edits the same device.
            askForPath(app, folderRequest("Choose the reader drive"), [&app, id = p.id](const std::string& chosen) {
                // The form is looked up again and compared with an id captured by value, because
                // by the time the answer comes p may hold another device or the form may be
                // closed.
                DeviceFormState& form = app.deviceForm;
                if (form.view == 1 && form.profile.id == id) form.profile.host = chosen;
            });
        }
    } else if (net::canListFolders(static_cast<int>(p.method))) {
        drawDeviceFolderBrowser(app, p);
    }
}

void drawButtons(App& app, bool tested, bool testing, bool sending) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::BeginDisabled(testing || sending);
    if (ImGui::Button("test")) pressFormTest(app);
    ImGui::EndDisabled();
    tooltip("step 1: test the connection");

    ImGui::SameLine();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both colours are pushed in either state, with the style's own as the neutral choice, so
    // PopStyleColor(2) fits both.
    ImGui::PushStyleColor(ImGuiCol_Button, tested ? palette.amber : style.Colors[ImGuiCol_Button]);
    ImGui::PushStyleColor(ImGuiCol_Text, tested ? palette.bg : style.Colors[ImGuiCol_Text]);
    ImGui::BeginDisabled(!tested || sending);
    if (ImGui::Button("confirm")) pressFormConfirm(app);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(2);
    // A disabled item normally reports no hover; the flag lets the tip explain why confirm cannot
    // be pressed yet.
    if (tooltipDue(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tested ? "step 2: send the test epub and save the device" : "test the connection first");

    alignRight(buttonWidth("cancel"), true);
    if (ImGui::Button("cancel")) cancelDeviceForm(app);
}

void drawStatus(App& app, bool tested) {
    const DeviceFormState& form = app.deviceForm;
    drawJobRows(app, JobKind::Test);
    if (form.test && !app.isJobRunning(JobKind::Test)) {
        // This case comes first: once the endpoint differs from the one the test was made for, its
        // result, good or bad, no longer applies and only the request to test again is shown.
        if (deviceEndpointKey(form.profile) != form.testKey)
            ImGui::TextDisabled("the address changed. test again.");
        else if (form.test->ok)
            ImGui::TextColored(palette.live, "connected (%d ms). now confirm.", form.test->latencyMs);
        else if (form.test->error)
            drawFailureExplanation(*form.test->error, form.profile.method);
        else
            ImGui::TextColored(palette.error, "test failed");
    }
    // A running send shows its progress in place of an earlier failure, and that failure appears
    // only while the form counts as tested.
    if (app.isJobRunning(JobKind::Send)) {
        phasePill(app.sendProgress.phase);
        ImGui::SameLine();
        ImGui::TextWrapped("%s", app.sendProgress.message.c_str());
        drawJobRows(app, JobKind::Send);
    } else if (app.lastVoduZiror && tested) {
        ImGui::TextColored(palette.error, "the test epub did not arrive");
        // The explanation takes the method of the send itself, since the one in the form may have
        // been changed afterwards.
        drawFailureExplanation(*app.lastVoduZiror, app.lastSendMethod);
    }
    if (!form.errors.empty()) bulletLines(form.errors, &palette.error);
}

}  // namespace

void drawDeviceForm(App& app) {
    headingText(app.deviceForm.editing ? "edit device" : "add device");
    ImGui::Separator();
    const bool testing = app.isJobRunning(JobKind::Test);
    const bool sending = app.isJobRunning(JobKind::Send);
    // Read before drawFields, so an edit made in this frame reaches the marks and the buttons in
    // the next one.
    const bool tested = formTested(app.deviceForm);
    ImGui::TextColored(tested ? palette.live : palette.amber, "1 test");
    ImGui::SameLine();
    ImGui::TextColored(tested ? palette.amber : palette.dim, " 2 confirm");
    drawFields(app);
    drawButtons(app, tested, testing, sending);
    drawStatus(app, tested);
}

}  // namespace qb::app

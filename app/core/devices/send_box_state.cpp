/*
 * Turns the App's send state into the texts and the button state of the send box. The functions
 * only read the App; the progress, detail and status they draw on are written on the
 * user-interface thread when a send starts, reports or ends.
 */
#include "app/core/devices/send_box_state.h"

#include <cmath>

#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/devices/device_actions.h"
#include "app/core/labels.h"
#include "core/helpers.h"

namespace qb::app {

std::string sendComboPreview(const App& app) {
    const DeviceProfile* current = findDevice(app.devices, app.selectedDeviceId);
    return current ? deviceLabel(*current) : "(choose a device)";
}

std::string deviceComboItem(const DeviceProfile& device) {
    std::string item = deviceLabel(device);
    if (device.lastConnectedAt.empty()) item += "  (unconfirmed)";
    return item;
}

std::string sendPillText(const TransferProgress& progress) {
    std::string text = toLowerAscii(transferPhaseLabel(progress.phase));
    // A negative fraction means unknown and adds no number. A fraction of 0.456 becomes 45.6, plus
    // 0.5 is 46.1, floored to 46%.
    if (progress.phase == TransferPhase::uploading && progress.fraction >= 0.0)
        text += " " + std::to_string(static_cast<int>(std::floor(progress.fraction * 100.0 + 0.5))) + "%";
    return text;
}

std::string sendPillTooltip(const App& app) {
    const TransferProgress& p = app.sendProgress;
    if (p.phase == TransferPhase::failed && !app.sendDetail.empty()) return app.sendDetail;
    std::string text = transferPhaseLabel(p.phase);
    if (!p.message.empty()) text += ": " + p.message;
    // A total of 0 counts as unknown, so no byte line is added.
    if (p.total != 0) text += "\n" + formatBytes(p.done) + " / " + formatBytes(p.total);
    if (!app.sendStatus.empty()) text += "\n" + app.sendStatus;
    return text;
}

// The tooltip names the first obstacle in this order: no devices, none chosen, nothing to send, a
// send already running. With no article loaded during a transfer it therefore asks for an article.
SendButtonState sendButtonState(const App& app) {
    const bool pack = packMode(app);
    const bool ready = pack ? app.packWizard.file.has_value() : app.article.has_value();
    const bool running = app.isJobRunning(JobKind::Send);
    SendButtonState state;
    state.enabled = !app.devices.empty() && !app.selectedDeviceId.empty() && !running && ready;
    if (app.devices.empty())
        state.tooltip = "add a device first";
    else if (app.selectedDeviceId.empty())
        state.tooltip = "choose a device first";
    else if (ready && running)
        state.tooltip = "a transfer runs";
    else if (ready)
        state.tooltip = pack ? "send the pack epub to the device" : "build the file and send it to the device";
    else
        state.tooltip = pack ? "build the pack first (pack tab, step 4)" : "load an article first";
    return state;
}

}  // namespace qb::app

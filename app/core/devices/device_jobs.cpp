/*
 * Tests a device's connection and confirms a device by sending it a small test book, both as jobs
 * that post their outcome back to the App. A test result goes to the saved device or to the form,
 * as its target says. A confirmation stores the profile only after the book has arrived, then
 * showConfirmation makes the device current and resets the form. Both jobs work on a copy of the
 * profile with its host trimmed, so edits made meanwhile do not reach them.
 */
#include "app/core/devices/device_jobs.h"

#include <exception>
#include <utility>

#include "app/core/app.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/send_jobs.h"
#include "core/helpers.h"
#include "net/transport_registry.h"
#include "output/epub_article.h"
#include "store/device_store.h"

namespace qb::app {

// The host is trimmed as it is for the jobs, so " reader " and "reader" give the same key, which
// for port 80 starts with "reader:80:" and ends with the method name.
std::string deviceEndpointKey(const DeviceProfile& device) {
    return trim(device.host) + ":" + std::to_string(device.port) + ":" + transportMethodName(device.method);
}

namespace {

// The device as the jobs contact it: spaces around a typed host are not part of the address.
DeviceProfile withTrimmedHost(DeviceProfile device) {
    device.host = trim(device.host);
    return device;
}

}  // namespace

void jobTest(App& app, const DeviceProfile& device, TestTarget target) {
    switch (target) {
        case TestTarget::SavedDevice:
            app.deviceTest.reset();
            app.deviceTestMethod = device.method;
            break;
        case TestTarget::DeviceForm:
            app.deviceForm.test.reset();
            // Taken when the test starts, so a result that arrives after the address was edited
            // does not count for the new one.
            app.deviceForm.testKey = deviceEndpointKey(device);
            break;
    }
    app.startJob(JobKind::Test, "Test " + device.host, [device = withTrimmedHost(device), target](JobCtx& ctx) {
        ctx.log("Test connection: " + transportMethodName(device.method) + " " + device.host + ":" +
                std::to_string(device.port));
        const net::ProbeResult result = net::transportFor(static_cast<int>(device.method)).probe(device);
        if (result.ok)
            ctx.log("Test OK (" + std::to_string(result.latencyMs) + " ms).");
        else
            ctx.log("Test failed: " + (result.error ? result.error->message : std::string("unknown error")));
        // A profile without an id, as the form's test sends it, has no stored device to mark.
        if (result.ok && !device.id.empty()) {
            try {
                store::markDeviceConnected(device.id);
            } catch (const std::exception&) {
                // A test that reached the device stays a success.
            }
        }
        ctx.post([result, target](App& app) {
            switch (target) {
                case TestTarget::SavedDevice: app.deviceTest = result; break;
                case TestTarget::DeviceForm: app.deviceForm.test = result; break;
            }
            if (result.ok) {
                // The reload follows the job's marking of the device, so the list can show the new
                // connection time.
                app.loadDevices();
                app.toast(0, "connected (" + std::to_string(result.latencyMs) + " ms)");
            } else {
                app.toast(2, "test failed: " + (result.error ? result.error->message : std::string("unknown")));
            }
        });
    });
}

// Storing goes through the two functions passed in. A failed upsert is returned as an error with
// the unsaved profile; a failed markConnected is only logged, since the profile is already saved
// with its connection time.
ConfirmedDevice storeConfirmedDevice(DeviceProfile device, const std::function<void(const std::string&)>& log,
                                     const std::function<DeviceProfile(DeviceProfile)>& upsert,
                                     const std::function<void(const std::string&)>& markConnected) {
    ConfirmedDevice out;
    // The book has just arrived: the stored profile carries the connection time by itself.
    device.lastConnectedAt = nowIso8601();
    try {
        out.stored = upsert(device);
    } catch (const std::exception& e) {
        out.stored = device;
        out.error = e.what();
        return out;
    }
    try {
        // Uses the id of the profile that upsert returned, not that of the one passed in.
        markConnected(out.stored.id);
    } catch (const std::exception& e) {
        log(std::string("markConnected: ") + e.what());
    }
    return out;
}

void showConfirmation(App& app, const ConfirmedDevice& outcome) {
    const DeviceProfile& stored = outcome.stored;
    if (!outcome.error.empty()) {
        // The form keeps its profile and stays open, so the user can confirm again.
        app.deviceForm.errors = {"The file arrived, but the device was not saved: " + outcome.error};
        return;
    }
    app.log("Device confirmed: " + stored.name + " (" + stored.host + ").");
    app.loadDevices();
    chooseDevice(app, stored);
    app.deviceForm = DeviceFormState{};
    // A fresh form state would allow an automatic search as soon as the list shows; this holds it
    // back until the window is opened again.
    app.deviceForm.autoDiscovered = true;
    app.toast(0, "device confirmed: " + stored.name);
}

void jobConfirmDevice(App& app, const DeviceProfile& device) {
    app.lastVoduZiror.reset();
    app.sendStatus.clear();
    app.deviceForm.errors.clear();
    app.sendProgress = TransferProgress{TransferPhase::connecting, -1.0, 0, 0, "Connecting"};
    app.startJob(JobKind::Send, "Confirm " + device.name, [device = withTrimmedHost(device)](JobCtx& ctx) {
        // The whole body runs inside failSendOnThrow, so building the book and storing the device
        // are covered as well as the sending.
        failSendOnThrow(ctx, [&] {
            const OutputFile file = output::makeTestEpub();
            const TransferResult result = sendWithProgress(ctx, device, file);
            // Posted before the device is stored, so the outcome of the transfer is reported even
            // when saving fails. After a failed transfer nothing is stored.
            postSendResult(ctx, result, file.fileName, device.name, device.method);
            if (!result.ok) return;
            const ConfirmedDevice outcome = storeConfirmedDevice(
                device, [&ctx](const std::string& line) { ctx.log(line); }, store::upsertDevice,
                store::markDeviceConnected);
            ctx.post([outcome](App& app) { showConfirmation(app, outcome); });
        });
    });
}

}  // namespace qb::app

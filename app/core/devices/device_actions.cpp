/*
 * Carries out the actions of the devices window by changing the App's device choice and its form
 * state, and leaves discovery, tests and confirmation to jobs. A new or unconfirmed device goes
 * through editDevice into the form, where pressFormTest and pressFormConfirm validate it before a
 * job starts. A confirmed one goes through chooseDevice, which keeps the current device and the
 * default in the settings in step. Deleting clears both again when they name the deleted device.
 */
#include "app/core/devices/device_actions.h"

#include <exception>

#include "app/core/app.h"
#include "app/core/devices/device_jobs.h"
#include "app/core/devices/discover_job.h"
#include "store/device_store.h"
#include "store/device_validation.h"

namespace qb::app {

const DeviceProfile* findDevice(const std::vector<DeviceProfile>& devices, const std::string& id) {
    // The pointer leads into the caller's list and is valid only until that list changes or is
    // reloaded.
    for (const DeviceProfile& d : devices)
        if (d.id == id) return &d;
    return nullptr;
}

std::string deviceLabel(const DeviceProfile& device) { return device.name + "  " + device.host; }

void makeDeviceCurrent(App& app, const DeviceProfile& device) {
    app.selectedDeviceId = device.id;
    app.selectedMethod = static_cast<std::int32_t>(device.method);
    app.exportFormat = static_cast<std::int32_t>(device.defaultFormat);
}

void chooseDevice(App& app, const DeviceProfile& device) {
    makeDeviceCurrent(app, device);
    app.settings.defaultDeviceId = device.id;
    app.markSettingsDirty(false);
    app.deviceTest.reset();
}

void useDevice(App& app, const DeviceProfile& device) {
    // An empty connection time marks a device as unconfirmed.
    if (device.lastConnectedAt.empty()) {
        editDevice(app, device, true);
        return;
    }
    const DeviceProfile chosen = device;  // the list may be the caller's reference
    chooseDevice(app, chosen);
    app.lastVoduZiror.reset();
    app.toast(0, "device: " + chosen.name);
}

void openDevicesWindow(App& app) {
    app.devicesOpen = true;
    // Clearing the flag lets discoverOnFirstShow search again. With the form showing it is kept,
    // so returning to the list starts no search.
    if (app.deviceForm.view != 1) app.deviceForm.autoDiscovered = false;
}

void toggleDevicesWindow(App& app) {
    if (app.devicesOpen)
        app.devicesOpen = false;
    else
        openDevicesWindow(app);
}

DeviceProfile newDeviceFromFound(const net::FoundReader* reader) {
    DeviceProfile p = store::defaultDeviceProfile(DeviceKind::crosspoint);
    p.name = "X4 Pro";
    p.host = reader ? reader->ip : std::string(kReaderMdnsHost);
    p.port = 80;
    p.method = TransportMethod::webdav;
    p.targetFolder = kDefaultTargetFolder;
    return p;
}

void editDevice(App& app, const DeviceProfile& profile, bool editing) {
    const DeviceProfile copy = profile;  // may alias the form's own profile
    DeviceFormState& form = app.deviceForm;
    app.devicesOpen = true;
    form.view = 1;
    form.profile = copy;
    form.editing = editing;
    form.errors.clear();
    // The result and its key go together, so formTested cannot credit the new profile with an
    // earlier test.
    form.test.reset();
    form.testKey.clear();
    form.browserOpen = false;
    form.newFolderOpen = false;
    form.browserEntries.clear();
    form.browserError.clear();
    app.lastVoduZiror.reset();
}

bool discoverOnFirstShow(App& app) {
    const bool running = app.isJobRunning(JobKind::Discover);
    if (app.deviceForm.autoDiscovered || !app.foundReaders.empty() || running) return running;
    // Set before the job starts, so a search that finds nothing is not repeated at the next call;
    // openDevicesWindow clears it.
    app.deviceForm.autoDiscovered = true;
    jobDiscover(app);
    return true;
}

std::string foundReaderKind(const net::FoundReader& reader) {
    // A prefix test: any raw text beginning with "http" counts. What matches neither case, an
    // empty text included, is reported as "udp".
    if (reader.raw.rfind("http", 0) == 0) return "http";
    if (reader.raw == "mdns") return "mdns";
    return "udp";
}

std::string foundReaderTooltip(const net::FoundReader& reader) {
    std::string text = "via " + foundReaderKind(reader);
    if (!reader.raw.empty()) text += ": " + reader.raw;
    return text;
}

std::string pendingDeleteLabel(const App& app) {
    const std::string& id = app.deviceForm.pendingDeleteId;
    if (const DeviceProfile* d = findDevice(app.devices, id)) return d->name + " (" + d->host + ")";
    return id;
}

void deletePendingDevice(App& app) {
    const std::string id = app.deviceForm.pendingDeleteId;
    // Built while the device is still in the list; after the reload the lookup would find only the
    // id.
    const std::string label = pendingDeleteLabel(app);
    bool deleted = false;
    try {
        store::deleteDevice(id);
        app.log("Device deleted: " + label);
        deleted = true;
    } catch (const std::exception& e) {
        app.log(std::string("Delete failed: ") + e.what());
    }
    // A device the store kept stays the current and default device.
    if (deleted) {
        if (app.settings.defaultDeviceId == id) {
            app.settings.defaultDeviceId.clear();
            app.markSettingsDirty(false);
        }
        if (app.selectedDeviceId == id) app.selectedDeviceId.clear();
    }
    // Runs after a failed delete too, so the request is closed and the list again shows what the
    // store holds.
    app.deviceForm.pendingDeleteId.clear();
    app.loadDevices();
}

bool formTested(const DeviceFormState& form) {
    // The key covers host, port and method. Changing port 80 to 8080 after a good test makes the
    // form untested, changing it back restores the result, and a new name has no effect.
    return form.test && form.test->ok && deviceEndpointKey(form.profile) == form.testKey;
}

void pressFormTest(App& app) {
    DeviceFormState& form = app.deviceForm;
    form.errors = store::validateDeviceProfile(form.profile);
    if (!form.errors.empty()) return;
    DeviceProfile copy = form.profile;
    copy.id.clear();  // a form test never marks a stored device
    jobTest(app, copy, TestTarget::DeviceForm);
}

void pressFormConfirm(App& app) {
    DeviceFormState& form = app.deviceForm;
    form.errors = store::validateDeviceProfile(form.profile);
    if (!form.errors.empty()) return;
    jobConfirmDevice(app, form.profile);
}

void cancelDeviceForm(App& app) {
    app.deviceForm.view = 0;
    app.deviceForm.test.reset();
    app.deviceForm.errors.clear();
}

void chooseFirmware(DeviceProfile& profile, DeviceKind firmware) {
    const DeviceProfile defaults = store::defaultDeviceProfile(firmware);
    profile.firmware = firmware;
    profile.port = defaults.port;
    // Going through chooseMethod also adapts the address when the firmware's default method needs
    // another sort.
    chooseMethod(profile, defaults.method);
}

void chooseMethod(DeviceProfile& profile, TransportMethod method) {
    // A leading "/" is what marks the address as a folder. Switching to a network method replaces
    // "/media/reader" with the reader's host name, while switching to folder keeps that path but
    // clears a host name.
    const bool isFolder = !profile.host.empty() && profile.host.front() == '/';
    if (method == TransportMethod::folder && !isFolder)
        profile.host.clear();
    else if (method != TransportMethod::folder && (isFolder || profile.host.empty()))
        profile.host = kReaderMdnsHost;
    profile.method = method;
}

}  // namespace qb::app

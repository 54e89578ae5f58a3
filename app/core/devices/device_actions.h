#pragma once
#include <string>
#include <vector>

#include "core/device.h"
#include "net/discovery.h"

namespace qb::app {

class App;
struct DeviceFormState;

// The first saved device with that id (the one a send uses), or null.
const DeviceProfile* findDevice(const std::vector<DeviceProfile>& devices, const std::string& id);

// The device's name, two spaces, its host.
std::string deviceLabel(const DeviceProfile& device);

// Makes the device current: its id, its method, and its default format as the output format
// (the user may pick another one before sending).
void makeDeviceCurrent(App& app, const DeviceProfile& device);

// Makes the device current and the default, and drops the saved-device test result.
void chooseDevice(App& app, const DeviceProfile& device);

// The list's "use": a confirmed device becomes current (its last send error goes too); an
// unconfirmed one opens in the form.
void useDevice(App& app, const DeviceProfile& device);

// Opens the devices window; the list may discover once more unless the form is showing.
void openDevicesWindow(App& app);
// The open_devices shortcut: opens the window as above, or closes it.
void toggleDevicesWindow(App& app);

// A new profile for a found reader, or for one typed by address when reader is null.
DeviceProfile newDeviceFromFound(const net::FoundReader* reader);

// Opens the form on a copy of the profile with a fresh test, messages and folder panel.
void editDevice(App& app, const DeviceProfile& profile, bool editing);

// The list's automatic discovery, once per opening while nothing is listed or searched;
// true while a discovery runs (including one started here).
bool discoverOnFirstShow(App& app);

// "http", "mdns" or "udp": how a found reader answered; and its row tooltip.
std::string foundReaderKind(const net::FoundReader& reader);
std::string foundReaderTooltip(const net::FoundReader& reader);

// The delete modal: its label for pendingDeleteId, and its "delete". A delete the store
// refuses leaves the current and default device as they were.
std::string pendingDeleteLabel(const App& app);
void deletePendingDevice(App& app);

// The form: its values are tested when an ok test belongs to the current endpoint.
bool formTested(const DeviceFormState& form);
// "test" and "confirm": validate first, then start the job; "cancel" returns to the list.
void pressFormTest(App& app);
void pressFormConfirm(App& app);
void cancelDeviceForm(App& app);
// Choosing a firmware takes its port and method and leaves the rest as typed.
void chooseFirmware(DeviceProfile& profile, DeviceKind firmware);
// Choosing a method keeps the address while it fits the method: a folder on a drive starts
// empty (the box's hint shows an example) rather than with a host name, and a network method
// starts at the reader's host name rather than with a folder.
void chooseMethod(DeviceProfile& profile, TransportMethod method);

}  // namespace qb::app

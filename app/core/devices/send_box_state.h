#pragma once
// What the send box shows, worked out from the App: its texts, its button's state and the
// pill's tooltip. The drawing only places them.
#include <string>

#include "core/device.h"

namespace qb::app {

class App;

// "(choose a device)", or the label of the current device (the first with the id).
std::string sendComboPreview(const App& app);
// A device's item in the combo: its label and "  (unconfirmed)" when never connected (the
// combo keys its items by the device id).
std::string deviceComboItem(const DeviceProfile& device);

// The phase in lower case; while uploading with a known fraction " N%" (rounded half up).
std::string sendPillText(const TransferProgress& progress);
// The failure explanation after a failure, else the phase, its message, the byte counts and
// the send status on lines of their own.
std::string sendPillTooltip(const App& app);

// The send button: enabled or not, and the tooltip that says why.
struct SendButtonState {
    bool enabled = false;
    const char* tooltip = "";
};
SendButtonState sendButtonState(const App& app);

}  // namespace qb::app

#pragma once

#include "core/device.h"

namespace qb::app {

class App;

// The "devices" window: the device form while it is showing, else the device list.
void drawDevicesWindow(App& app);
// Found readers above, saved devices below, and the delete modal.
void drawDevicePanel(App& app);
// The explanation's title, the error's message and the detail lines.
void drawFailureExplanation(const TransferError& error, TransportMethod method);

}  // namespace qb::app

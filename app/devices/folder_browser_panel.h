#pragma once

#include "core/device.h"

namespace qb::app {

class App;

// The form's folder row ("browse..." / "close") and, while open, the panel that walks the
// reader's folders, creates one and takes the shown one as the form's target folder.
void drawDeviceFolderBrowser(App& app, DeviceProfile& form);

}  // namespace qb::app

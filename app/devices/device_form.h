#pragma once

namespace qb::app {

class App;

// The device form: the profile's fields, "test", "confirm" and "cancel", and the test and
// confirmation state below them.
void drawDeviceForm(App& app);

}  // namespace qb::app

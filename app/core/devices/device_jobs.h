#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/device.h"

namespace qb::app {

class App;

// Where a connection test's result goes.
enum class TestTarget : std::int32_t {
    SavedDevice = 0,  // App::deviceTest
    DeviceForm = 1,   // the device form's test result
};

// The endpoint a form test belongs to: trimmed host, port and method key.
std::string deviceEndpointKey(const DeviceProfile& device);

// User-interface thread: a connection check of the device's method on a job.
void jobTest(App& app, const DeviceProfile& device, TestTarget target);

// User-interface thread: sends the test book; once it arrives, stores the device, marks it
// connected and makes it the current and default device.
void jobConfirmDevice(App& app, const DeviceProfile& device);

// The store step of a confirmation, after the book arrived: the profile is stored already
// stamped as connected, then marked; a failed mark is only logged, since the device is
// stored. error holds the store's message when nothing was stored.
struct ConfirmedDevice {
    DeviceProfile stored;
    std::string error;
};
ConfirmedDevice storeConfirmedDevice(DeviceProfile device, const std::function<void(const std::string&)>& log,
                                     const std::function<DeviceProfile(DeviceProfile)>& upsert,
                                     const std::function<void(const std::string&)>& markConnected);

// User-interface thread: the result of a confirmation's store step.
void showConfirmation(App& app, const ConfirmedDevice& outcome);

}  // namespace qb::app

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"
#include "net/reader_folders.h"
#include "net/transport.h"

namespace qb::app {

// The devices window: list or form, the profile being edited, its test and the folder browser.
struct DeviceFormState {
    std::int32_t view = 0;  // 0 device list, 1 device form
    DeviceProfile profile = newFormProfile();
    bool editing = false;
    std::vector<std::string> errors;
    std::optional<net::ProbeResult> test;
    std::string testKey;
    std::int32_t selectedFound = -1;
    bool autoDiscovered = false;
    std::string pendingDeleteId;
    bool browserOpen = false;
    std::string browserPath = "/";
    std::vector<net::RemoteEntry> browserEntries;
    std::string browserError;
    bool browserListed = false;
    std::string newFolderName = "Quillbeam";
    bool newFolderOpen = false;

    // A CrossPoint reader at its multicast-DNS name over CrossPoint HTTP, without a name.
    static DeviceProfile newFormProfile();
};

}  // namespace qb::app

#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"

namespace qbtest {

// A reader a send can reach, whatever its method: a device profile for it and what arrived.
class TestReader {
public:
    virtual ~TestReader() = default;
    // A profile (without id) whose target folder is "/Books/Quillbeam/".
    virtual qb::DeviceProfile profile() const = 0;
    // The bytes stored under that path ("/Books/Quillbeam/a.epub"), if any arrived.
    virtual std::optional<std::string> received(const std::string& path) const = 0;
};

// The kinds: "crosspoint-http" (the fake reader's HTTP API), "crosspoint-ws" (the fake
// WebSocket reader; it becomes the process's WebSocket upload port), "webdav" (rclone over
// a folder; null when rclone is missing) and "folder" (a folder standing for the drive).
std::unique_ptr<TestReader> makeTestReader(const std::string& kind);
const std::vector<std::string>& testReaderKinds();

}  // namespace qbtest

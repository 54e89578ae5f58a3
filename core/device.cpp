/*
 * Turns device kinds, transport methods and transfer phases into text keys, and the first two back
 * again. An enum's value is the index into its key array, so the order of each array must match
 * the numbering in core/device.h. Parsing compares exactly, case included.
 */
#include "core/device.h"

#include <array>

namespace qb {

namespace {

constexpr std::array<const char*, 3> kKindKeys = {"crosspoint", "ostrel", "other"};
constexpr std::array<const char*, 5> kMethodKeys = {"webdav", "crosspoint-http", "crosspoint-ws",
                                                    "folder", "ble"};
constexpr std::array<const char*, 6> kPhaseKeys = {"idle",     "connecting", "uploading",
                                                   "verifying", "complete",  "failed"};

template <std::size_t N>
std::string keyOr(const std::array<const char*, N>& keys, std::int32_t v, std::size_t fallback) {
    // An enum with a fixed underlying type can hold any std::int32_t, so the range is tested
    // before indexing: a method of 7 gives keys[0], "webdav".
    if (v < 0 || v >= static_cast<std::int32_t>(N)) return keys[fallback];
    return keys[static_cast<std::size_t>(v)];
}

}  // namespace

std::string deviceKindName(DeviceKind kind) {
    return keyOr(kKindKeys, static_cast<std::int32_t>(kind), 0);
}

std::optional<DeviceKind> parseDeviceKind(const std::string& key) {
    for (std::size_t i = 0; i < kKindKeys.size(); ++i) {
        if (key == kKindKeys[i]) return static_cast<DeviceKind>(i);
    }
    return std::nullopt;
}

std::string transportMethodName(TransportMethod method) {
    return keyOr(kMethodKeys, static_cast<std::int32_t>(method), 0);
}

std::optional<TransportMethod> parseTransportMethod(const std::string& key) {
    for (std::size_t i = 0; i < kMethodKeys.size(); ++i) {
        if (key == kMethodKeys[i]) return static_cast<TransportMethod>(i);
    }
    // Aliases are known only to the parser: "usb" parses to folder, which transportMethodName
    // writes as "folder".
    if (key == "http") return TransportMethod::crosspointHttp;
    if (key == "usb") return TransportMethod::folder;
    return std::nullopt;
}

std::string transferPhaseName(TransferPhase phase) {
    return keyOr(kPhaseKeys, static_cast<std::int32_t>(phase), 0);
}

}  // namespace qb

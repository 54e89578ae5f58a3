#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/device.h"

namespace qb::store {

// The path of devices.json in the data folder (the folder is created when missing).
std::string devicesFile();

// A new profile with the defaults of the given firmware. No file, no lock.
DeviceProfile defaultDeviceProfile(DeviceKind kind);

// Unlocked core: called only by the operations below while they hold the store mutex.
// The profiles of devices.json in file order; empty for a missing or unusable file.
std::vector<DeviceProfile> loadDevices();
nlohmann::json deviceToJson(const DeviceProfile& profile);
// Writes the whole list, readable by its owner only (it holds passwords); throws on failure.
void saveDevices(const std::vector<DeviceProfile>& devices);

// Operations on the stored list; each takes the store mutex itself.
// All stored profiles, oldest first (stable by createdAt).
std::vector<DeviceProfile> listDevices();
// Inserts or updates the profile and returns it as stored; throws std::runtime_error with
// the validation messages, or when the file cannot be written.
DeviceProfile upsertDevice(DeviceProfile profile);
// Removes every stored profile with that id.
void deleteDevice(const std::string& id);
// Stamps the first stored profile with that id as connected now.
void markDeviceConnected(const std::string& id);

}  // namespace qb::store

#pragma once
#include <string>
#include <vector>

#include "core/device.h"

namespace qb::store {

// Whole-sentence messages telling what to correct, in a fixed order; empty when the profile
// is valid. Pure: touches no file and takes no lock.
std::vector<std::string> validateDeviceProfile(const DeviceProfile& profile);

// True when host is a dotted IPv4 address or a host name of letters, digits and hyphens.
// The host is tested as given; callers trim first.
bool validateHost(const std::string& host);

}  // namespace qb::store

#pragma once
#include <string>

#include "core/settings.h"

namespace qb::store {

// The path of settings.json in the data folder (the folder is created when missing).
std::string settingsFile();

// The stored settings; the defaults for whatever is missing or unusable. Never fails on the
// file's content and never writes the file.
Settings loadSettings();

// Writes the whole record to settings.json; throws std::runtime_error "Could not write " + path.
void saveSettings(const Settings& settings);

}  // namespace qb::store

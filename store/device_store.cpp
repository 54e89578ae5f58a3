/*
 * Keeps the device profiles in devices.json as one JSON array. Each change loads the whole list,
 * alters it in memory and writes it all back under one hold of the store mutex, so that two
 * changes at once cannot undo each other. loadDevices and saveDevices take no lock themselves and
 * rely on their callers to hold it. A profile given to upsertDevice must pass
 * validateDeviceProfile before the list is saved, and saveDevices has a damaged old file moved
 * aside first.
 */
#include "store/device_store.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "core/helpers.h"
#include "core/json_file.h"
#include "core/json_forms.h"
#include "core/store_lock.h"
#include "store/damaged_file.h"
#include "store/device_validation.h"

namespace qb::store {

namespace {

using nlohmann::json;
using qb::net::detail::jsonGet;

// Reading is lenient: a name that the parsers do not know falls back to crosspoint, webdav or
// epub, while a missing host, port or target folder keeps what a fresh DeviceProfile holds. A
// field added here needs its key in deviceToJson too, or it is lost at the next save.
DeviceProfile deviceFromJson(const json& j) {
    DeviceProfile p;
    p.id = jsonGet(j, "id", std::string());
    p.name = jsonGet(j, "name", std::string());
    p.firmware = parseDeviceKind(jsonGet(j, "firmware", std::string())).value_or(DeviceKind::crosspoint);
    p.host = jsonGet(j, "host", p.host);
    p.port = jsonGet(j, "port", p.port);
    p.method = parseTransportMethod(jsonGet(j, "method", std::string())).value_or(TransportMethod::webdav);
    p.targetFolder = jsonGet(j, "targetFolder", p.targetFolder);
    p.username = jsonGet(j, "username", std::string());
    p.password = jsonGet(j, "password", std::string());
    p.defaultFormat = parseOutputFormat(jsonGet(j, "defaultFormat", std::string())).value_or(OutputFormat::epub);
    p.lastConnectedAt = jsonGet(j, "lastConnectedAt", std::string());
    p.notes = jsonGet(j, "notes", std::string());
    p.createdAt = jsonGet(j, "createdAt", std::string());
    p.updatedAt = jsonGet(j, "updatedAt", std::string());
    return p;
}

// A devices.json whose profiles would all be read back: an array of objects only.
bool usableDeviceList(const json& doc) {
    // loadDevices drops elements that are no objects, so a file with one profile and a stray
    // number loads as one profile, and a save would lose the number. Such a file therefore counts
    // as damaged, while an empty array passes.
    return doc.is_array() && std::all_of(doc.begin(), doc.end(), [](const json& e) { return e.is_object(); });
}

std::vector<DeviceProfile>::iterator findFirst(std::vector<DeviceProfile>& list, const std::string& id) {
    return std::find_if(list.begin(), list.end(), [&](const DeviceProfile& p) { return p.id == id; });
}

}  // namespace

std::string devicesFile() { return joinPath(dataDir(), "devices.json"); }

DeviceProfile defaultDeviceProfile(DeviceKind kind) {
    DeviceProfile p;
    p.firmware = kind;
    p.port = 80;
    p.targetFolder = kDefaultTargetFolder;
    p.defaultFormat = OutputFormat::epub;
    switch (kind) {
    case DeviceKind::ostrel:
        p.name = "Ostrel";
        p.host.clear();
        p.method = TransportMethod::ble;
        break;
    case DeviceKind::other:
        p.name = "Other device";
        // webdav needs a host, so this profile fails validation until one is entered; the ble
        // profile above passes with its empty host.
        p.host.clear();
        p.method = TransportMethod::webdav;
        break;
    default:
        p.name = "Xteink X4 Pro (CrossPoint)";
        p.host = kReaderMdnsHost;
        p.method = TransportMethod::crosspointHttp;
        break;
    }
    return p;
}

std::vector<DeviceProfile> loadDevices() {
    std::vector<DeviceProfile> list;
    const json doc = readJsonFile(devicesFile());
    if (!doc.is_array()) return list;
    for (const auto& e : doc)
        if (e.is_object()) list.push_back(deviceFromJson(e));
    return list;
}

json deviceToJson(const DeviceProfile& p) {
    return json{
        {"id", p.id},
        {"name", p.name},
        {"firmware", deviceKindName(p.firmware)},
        {"host", p.host},
        {"port", p.port},
        {"method", transportMethodName(p.method)},
        {"targetFolder", p.targetFolder},
        {"username", p.username},
        {"password", p.password},
        {"defaultFormat", outputFormatName(p.defaultFormat)},
        {"lastConnectedAt", p.lastConnectedAt},
        {"notes", p.notes},
        {"createdAt", p.createdAt},
        {"updatedAt", p.updatedAt},
    };
}

void saveDevices(const std::vector<DeviceProfile>& devices) {
    json doc = json::array();
    for (const auto& p : devices) doc.push_back(deviceToJson(p));
    const std::string path = devicesFile();
    // This has to come before the write, which would replace the damaged data.
    detail::setAsideIfDamaged(path, usableDeviceList);
    writeJsonFile(path, doc, FileMode::OwnerOnly);
}

std::vector<DeviceProfile> listDevices() {
    std::lock_guard lock(storeMutex());
    auto list = loadDevices();
    // The times are compared as text, which gives time order for ISO 8601 stamps of one format. An
    // empty createdAt sorts first.
    std::stable_sort(list.begin(), list.end(),
                     [](const DeviceProfile& a, const DeviceProfile& b) { return a.createdAt < b.createdAt; });
    return list;
}

// An empty id gets a new UUID and the profile is appended. A known id replaces the first match in
// its place, and an unknown id is appended as given. When validation fails, nothing is written.
DeviceProfile upsertDevice(DeviceProfile profile) {
    std::lock_guard lock(storeMutex());
    auto list = loadDevices();
    const std::string now = nowIso8601();

    // This iterator points into list, so list must not grow or shrink before the profile is put in
    // below.
    auto stored = list.end();
    if (profile.id.empty())
        profile.id = newUuid();
    else
        stored = findFirst(list, profile.id);

    profile.name = trim(profile.name);
    profile.host = trim(profile.host);
    profile.targetFolder = trim(profile.targetFolder);

    if (stored != list.end()) {
        // For a stored profile the creation time in the file wins over the caller's, and now is
        // used only when the file has none.
        profile.createdAt = stored->createdAt.empty() ? now : stored->createdAt;
        // Without this, a caller that leaves lastConnectedAt empty would wipe the stored time.
        if (profile.lastConnectedAt.empty()) profile.lastConnectedAt = stored->lastConnectedAt;
    } else if (profile.createdAt.empty()) {
        profile.createdAt = now;
    }
    profile.updatedAt = now;

    const auto messages = validateDeviceProfile(profile);
    if (!messages.empty()) {
        std::string text;
        for (const auto& m : messages) {
            if (!text.empty()) text += ' ';
            text += m;
        }
        throw std::runtime_error(text);
    }

    if (stored != list.end())
        *stored = profile;
    else
        list.push_back(profile);
    saveDevices(list);
    return profile;
}

void deleteDevice(const std::string& id) {
    std::lock_guard lock(storeMutex());
    auto list = loadDevices();
    const auto before = list.size();
    std::erase_if(list, [&](const DeviceProfile& p) { return p.id == id; });
    // Writing only after a real removal means that an unknown id, or a damaged file that loads as
    // an empty list, leaves the file untouched.
    if (list.size() != before) saveDevices(list);
}

void markDeviceConnected(const std::string& id) {
    std::lock_guard lock(storeMutex());
    auto list = loadDevices();
    auto it = findFirst(list, id);
    // An id that is not stored is ignored without an error, and no file is written.
    if (it == list.end()) return;
    it->lastConnectedAt = nowIso8601();
    it->updatedAt = it->lastConnectedAt;
    saveDevices(list);
}

}  // namespace qb::store

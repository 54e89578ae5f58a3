/*
 * Turns the settings record into a JSON document and back, and keeps that document in
 * settings.json in the data folder. Loading starts from a default-built record and replaces the
 * fields for which the document holds a usable value, so an older or partly broken file still
 * gives a complete record. Saving builds a fresh document from the whole record. The two
 * directions are written by hand, so a new setting needs the same key in the same group on both
 * sides. Load and save both hold the store mutex while they touch the file.
 */
#include "store/settings_store.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/helpers.h"
#include "core/json_file.h"
#include "core/json_forms.h"
#include "core/store_lock.h"
#include "store/damaged_file.h"

namespace qb::store {

namespace {

using nlohmann::json;
using qb::net::detail::jsonGet;

// Each read passes the field's present value as the fallback, so the defaults stay in
// StyleSettings and are not repeated here.
StyleSettings styleFromJson(const json& j) {
    StyleSettings s;
    // A preset name that does not parse leaves the default preset in place.
    if (auto preset = parseStylePreset(jsonGet(j, "preset", std::string())))
        s.preset = *preset;
    s.fontSizePercent = jsonGet(j, "fontSizePercent", s.fontSizePercent);
    s.marginEm = jsonGet(j, "marginEm", s.marginEm);
    s.lineHeight = jsonGet(j, "lineHeight", s.lineHeight);
    s.paragraphSpacingEm = jsonGet(j, "paragraphSpacingEm", s.paragraphSpacingEm);
    s.imageMaxWidthPx = jsonGet(j, "imageMaxWidthPx", s.imageMaxWidthPx);
    s.grayscaleImages = jsonGet(j, "grayscaleImages", s.grayscaleImages);
    s.keepLinks = jsonGet(j, "keepLinks", s.keepLinks);
    s.hyphenate = jsonGet(j, "hyphenate", s.hyphenate);
    // The match is exact: "drop" gives drop, while "Drop" or an unknown word falls through to
    // keep.
    const std::string tables = jsonGet(j, "tableHandling", std::string("keep"));
    s.tableHandling = tables == "linearize" ? TableHandling::linearize
                      : tables == "drop"    ? TableHandling::drop
                                            : TableHandling::keep;
    // Out-of-range quality is pulled to the nearest bound, not dropped: 0 becomes 1 and 250
    // becomes 100.
    s.imageQuality = std::clamp(jsonGet(j, "imageQuality", s.imageQuality), 1, 100);
    s.customCss = jsonGet(j, "customCss", s.customCss);
    return s;
}

// These words must stay the ones styleFromJson compares with; a changed word would be read back as
// keep.
std::string tableHandlingKey(TableHandling t) {
    if (t == TableHandling::linearize) return "linearize";
    if (t == TableHandling::drop) return "drop";
    return "keep";
}

json styleToJson(const StyleSettings& s) {
    return json{
        {"preset", stylePresetName(s.preset)},
        {"fontSizePercent", s.fontSizePercent},
        {"marginEm", s.marginEm},
        {"lineHeight", s.lineHeight},
        {"paragraphSpacingEm", s.paragraphSpacingEm},
        {"imageMaxWidthPx", s.imageMaxWidthPx},
        {"grayscaleImages", s.grayscaleImages},
        {"keepLinks", s.keepLinks},
        {"hyphenate", s.hyphenate},
        {"tableHandling", tableHandlingKey(s.tableHandling)},
        {"imageQuality", s.imageQuality},
        {"customCss", s.customCss},
    };
}

// A document that is not an object, null included, gives the plain defaults.
Settings settingsFromJson(const json& doc) {
    Settings s;
    if (!doc.is_object()) return s;

    s.style = styleFromJson(jsonMember(doc, "style"));

    const json& fn = jsonMember(doc, "filename");
    s.filename.template_ = jsonGet(fn, "template", s.filename.template_);
    s.filename.maxLength = jsonGet(fn, "maxLength", s.filename.maxLength);
    s.filename.lowercase = jsonGet(fn, "lowercase", s.filename.lowercase);
    s.filename.spaceReplacement = jsonGet(fn, "spaceReplacement", s.filename.spaceReplacement);

    // The "build" group exists only in the file; its values land directly in Settings, not in a
    // nested struct.
    const json& build = jsonMember(doc, "build");
    s.includeImages = jsonGet(build, "includeImages", s.includeImages);
    s.includeCover = jsonGet(build, "includeCover", s.includeCover);
    s.includeSourceNote = jsonGet(build, "includeSourceNote", s.includeSourceNote);

    const json& ex = jsonMember(doc, "extract");
    s.extract.keepInfobox = jsonGet(ex, "keepInfobox", s.extract.keepInfobox);
    s.extract.keepReferences = jsonGet(ex, "keepReferences", s.extract.keepReferences);
    s.extract.keepLinks = jsonGet(ex, "keepLinks", s.extract.keepLinks);
    s.extract.keepImages = jsonGet(ex, "keepImages", s.extract.keepImages);
    s.extract.keepTables = jsonGet(ex, "keepTables", s.extract.keepTables);

    s.defaultDeviceId = jsonGet(doc, "defaultDeviceId", s.defaultDeviceId);
    s.cacheImages = jsonGet(doc, "cacheImages", s.cacheImages);
    s.helperServerEnabled = jsonGet(doc, "helperServerEnabled", s.helperServerEnabled);
    // Unlike the image quality, a port outside 1..65535 is ignored, not clamped: 70000 leaves the
    // default port, 8080 is taken.
    const int port = jsonGet(doc, "helperPort", s.helperPort);
    if (port >= 1 && port <= 65535) s.helperPort = port;
    s.helperAllowedOrigins = readStringArray(doc, "helperAllowedOrigins", s.helperAllowedOrigins);
    s.lastExportDir = jsonGet(doc, "lastExportDir", s.lastExportDir);
    s.packLimits = packLimitsFromJson(jsonMember(doc, "packLimits"));
    return s;
}

json settingsToJson(const Settings& s) {
    // The document starts empty, so keys found in an earlier file but not set below are not
    // carried over.
    json doc = json::object();
    doc["version"] = 1;
    doc["style"] = styleToJson(s.style);
    doc["filename"] = json{
        {"template", s.filename.template_},
        {"maxLength", s.filename.maxLength},
        {"lowercase", s.filename.lowercase},
        {"spaceReplacement", s.filename.spaceReplacement},
    };
    doc["build"] = json{
        {"includeImages", s.includeImages},
        {"includeCover", s.includeCover},
        {"includeSourceNote", s.includeSourceNote},
    };
    doc["extract"] = json{
        {"keepInfobox", s.extract.keepInfobox},
        {"keepReferences", s.extract.keepReferences},
        {"keepLinks", s.extract.keepLinks},
        {"keepImages", s.extract.keepImages},
        {"keepTables", s.extract.keepTables},
    };
    doc["defaultDeviceId"] = s.defaultDeviceId;
    doc["cacheImages"] = s.cacheImages;
    doc["helperServerEnabled"] = s.helperServerEnabled;
    doc["helperPort"] = s.helperPort;
    doc["helperAllowedOrigins"] = s.helperAllowedOrigins;
    doc["lastExportDir"] = s.lastExportDir;
    doc["packLimits"] = packLimitsToJson(s.packLimits);
    return doc;
}

}  // namespace

std::string settingsFile() { return joinPath(dataDir(), "settings.json"); }

// The result is built before the lock is released, so reading and converting both happen under it.
Settings loadSettings() {
    std::lock_guard lock(storeMutex());
    return settingsFromJson(readJsonFile(settingsFile()));
}

void saveSettings(const Settings& settings) {
    std::lock_guard lock(storeMutex());
    const json doc = settingsToJson(settings);
    const std::string path = settingsFile();
    // Must come before the write, which replaces the content. The test matches settingsFromJson: a
    // file whose top level is, say, an array would load as defaults, so it counts as damaged here.
    detail::setAsideIfDamaged(path, [](const json& j) { return j.is_object(); });
    writeJsonFile(path, doc);
}

}  // namespace qb::store

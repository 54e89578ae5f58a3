/*
 * Turns themes into JSON text and back, and lists the theme files in the data folder. Both
 * directions walk the tables of theme.cpp, so the file's keys and limits come from there. Reading
 * is lenient: a bad or unknown entry is skipped and the base value stays, and only text that is no
 * JSON object is refused. Loading and listing both go through themeFromJson.
 */
#include "app/core/settings/theme_file.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/helpers.h"
#include "core/json_forms.h"

namespace qb::app {

namespace {

using nlohmann::json;

// Widening a float to double is exact, so narrowing the number again on loading gives the same
// float.
json channels(const Color& c) {
    return json::array({static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b),
                        static_cast<double>(c.a)});
}

float clampTo(double v, float lo, float hi) {
    // Written as a negated test because each comparison with NaN is false: NaN ends here and
    // becomes lo. The limits are applied before the cast, so a huge double never reaches it.
    if (!(v >= lo)) return lo;  // NaN too
    if (v > hi) return hi;
    return static_cast<float>(v);
}

// The colour of an array of at least three numbers; nothing for any other value.
bool readColor(const json& value, Color& out) {
    if (!value.is_array() || value.size() < 3) return false;
    // Alpha stays 1 when the array has three numbers, and entries after the fourth are ignored.
    // [0.2, 1.7, 0] becomes 0.2, 1, 0 with alpha 1.
    float parts[4] = {0, 0, 0, 1};
    const std::size_t n = std::min<std::size_t>(value.size(), 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (!value[i].is_number()) return false;
        parts[i] = clampTo(value[i].get<double>(), 0.0f, 1.0f);
    }
    // Written only after the entries used have passed, so a bad one never leaves a half-changed
    // colour.
    out = Color{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

const ThemeColorKey* colorRow(const std::string& key) {
    for (const ThemeColorKey* row = themeColorTable(); row->key != nullptr; ++row) {
        if (key == row->key) return row;
    }
    return nullptr;
}

// Members of anything but an object read as missing.
void readGeometry(const json& geometry, Theme& theme) {
    for (const ThemeGeometryKey* row = themeScalarTable(); row->key != nullptr; ++row) {
        const json& v = jsonMember(geometry, row->key);
        // A value that is no number leaves the base size in place; a window_rounding of 20 becomes
        // 14.
        if (v.is_number()) theme.*(row->scalar) = clampTo(v.get<double>(), row->min, row->max);
    }
    for (const ThemeGeometryKey* row = themePairTable(); row->key != nullptr; ++row) {
        const json& v = jsonMember(geometry, row->key);
        // A pair is taken whole or not at all. For window_padding, [40, 6] becomes 30 and 6, while
        // [40] changes nothing.
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) continue;
        theme.*(row->pair) = Vec2f{clampTo(v[0].get<double>(), row->min, row->max), clampTo(v[1].get<double>(), row->min, row->max)};
    }
}

}  // namespace

std::string themesDir() { return joinPath(dataDir(), "themes"); }
std::string customThemePath() { return joinPath(dataDir(), "ui_theme.json"); }

std::string themeToJson(const Theme& theme) {
    json colors = json::object();
    for (const ThemeColorKey* row = themeColorTable(); row->key != nullptr; ++row) {
        colors[row->key] = channels(theme.*(row->member));
    }
    json geometry = json::object();
    for (const ThemeGeometryKey* row = themeScalarTable(); row->key != nullptr; ++row) {
        geometry[row->key] = static_cast<double>(theme.*(row->scalar));
    }
    for (const ThemeGeometryKey* row = themePairTable(); row->key != nullptr; ++row) {
        const Vec2f& v = theme.*(row->pair);
        geometry[row->key] = json::array({static_cast<double>(v.x), static_cast<double>(v.y)});
    }
    json doc = json::object();
    doc["name"] = theme.name;
    doc["colors"] = std::move(colors);
    doc["geometry"] = std::move(geometry);
    // The replace handler puts a substitute character for invalid UTF-8 in the name, where the
    // default handler would throw.
    return doc.dump(2, ' ', false, json::error_handler_t::replace);
}

bool saveThemeFile(const Theme& theme, const std::string& path) { return writeFileAtomic(path, themeToJson(theme)); }

bool themeFromJson(Theme& out, const std::string& text) {
    // The first false turns exceptions off, so malformed text gives a discarded value to test for.
    // The second keeps comments a syntax error.
    const json doc = json::parse(text, nullptr, false, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    Theme theme = themeMarloDark();
    const json& name = jsonMember(doc, "name");
    if (name.is_string()) theme.name = name.get<std::string>();
    // A flat file keeps its colours at the top level.
    const json& colorsMember = jsonMember(doc, "colors");
    const json& colors = colorsMember.is_object() ? colorsMember : doc;
    // In a flat file this loop also meets "name" and "geometry"; they match no colour row and are
    // passed over.
    for (const auto& [key, value] : colors.items()) {
        const ThemeColorKey* row = colorRow(key);
        Color c;
        if (row != nullptr && readColor(value, c)) theme.*(row->member) = c;
    }
    readGeometry(jsonMember(doc, "geometry"), theme);
    // Assigned last, so the early returns leave out untouched.
    out = std::move(theme);
    return true;
}

bool loadThemeFile(Theme& out, const std::string& path) {
    bool ok = false;
    const std::string text = readFile(path, &ok);
    if (!ok) return false;
    return themeFromJson(out, text);
}

std::vector<ThemeFileEntry> listThemeFiles() {
    namespace fs = std::filesystem;
    std::vector<ThemeFileEntry> out;
    const fs::path dir(themesDir());
    // The error_code overloads make a missing or unreadable folder end the listing without an
    // exception.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so one entry whose type cannot be read is skipped without ending the
        // loop.
        std::error_code typeEc;
        // status() follows links, so a link to a regular file counts.
        if (!fs::is_regular_file(it->status(typeEc))) continue;
        const fs::path& p = it->path();
        if (toLowerAscii(p.extension().string()) != ".json") continue;
        ThemeFileEntry entry{p.stem().string(), p.string()};
        Theme scratch;
        // A file that does not load is still listed, under its stem.
        if (loadThemeFile(scratch, entry.path) && !scratch.name.empty()) entry.name = scratch.name;
        out.push_back(std::move(entry));
    }
    std::stable_sort(out.begin(), out.end(), [](const ThemeFileEntry& a, const ThemeFileEntry& b) { return a.name < b.name; });
    return out;
}

}  // namespace qb::app

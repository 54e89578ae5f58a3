/*
 * Keeps the interface preferences between runs as one JSON document and holds them to their
 * ranges. Loading starts from the defaults, lets a member of the document replace its field only
 * when its JSON kind is accepted, and clamps the whole record once at the end, so a damaged member
 * costs only itself. Saving writes the fields as they stand, without clamping. The action table
 * ties the shortcut array to the document: the position in it is the action number, the name is
 * the key under "keybinds".
 */
#include "app/core/settings/ui_prefs.h"

#include <cmath>
#include <limits>

#include "core/helpers.h"
#include "core/json_forms.h"

namespace qb::app {

namespace {

using nlohmann::json;

// The name is the JSON key of the stored chord, so renaming one makes the chord saved under the
// old name go unread; the label is never stored.
struct KeyActionRow {
    const char* name;
    const char* label;
};

// Row i belongs to entry i of kDefaultKeybinds, so a row added or moved here has to be matched
// there. With fewer rows than kKeyActionCount this would still compile and leave null names at the
// end.
const KeyActionRow kActions[kKeyActionCount] = {
    {"convert", "convert the current source"},
    {"fetch", "fetch the url box"},
    {"paste", "paste from the clipboard"},
    {"export", "export..."},
    {"send", "send to the device"},
    {"discover", "discover devices"},
    {"open_library", "library window"},
    {"open_settings", "settings window"},
    {"open_devices", "devices window"},
    {"open_log", "log window"},
    {"toggle_device_preview", "device preview on/off"},
    {"toggle_left_panel", "source column open/closed"},
    {"toggle_right_panel", "right column open/closed"},
    {"cancel_jobs", "cancel running jobs"},
    {"quit", "quit"},
};

// A double as a float; beyond the float range it becomes an infinity of the same sign.
float toFloat(double d) {
    // The comparisons come before the cast because converting a double outside the float range is
    // undefined. A NaN fails both and stays a NaN.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax) return std::numeric_limits<float>::infinity();
    if (d < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Toward zero; outside the 32-bit range (or NaN) the lowest value, as the hardware gives it.
std::int32_t truncToInt32(double d) {
    // The bounds are open and one past each end, so 2147483647.9 still truncates to the highest
    // value and -2147483648.9 to the lowest. The negated test also catches NaN, for which both
    // comparisons are false.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

std::int32_t clampInt(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A NaN passes through, since both comparisons are false; that is why the column widths are tested
// for it beforehand. An infinity lands on the bound of its side.
float clampFloat(float v, float lo, float hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// Bits 9 to 15, between the scancode and the modifiers, must be clear, and nothing above Alt may
// be set. 65576 is 0x10028, Ctrl with scancode 40, and passes; 0x10200 fails on bit 9. 0 passes as
// unbound.
bool validChord(Chord c) { return c >= 0 && c <= 0x7FFFF && (c & 0xFE00) == 0; }

// Searching backwards from position 0 can match only at the start, so the last test is for a
// prefix. Whatever follows "file:" is accepted, even nothing.
bool validThemeKey(const std::string& key) {
    return key == "dark" || key == "light" || key == "marlo" || key == "custom" || key.rfind("file:", 0) == 0;
}

// A position too far out becomes the mark for no saved position instead of being pulled to the
// limit. Moderate negative values stay, as a monitor left of the primary one gives them.
std::int32_t windowCoord(std::int32_t v) { return (v < -20000 || v > 20000) ? -1 : v; }

}  // namespace

const char* keyActionName(int action) { return kActions[action].name; }
const char* keyActionLabel(int action) { return kActions[action].label; }
Chord keyActionDefault(int action) { return kDefaultKeybinds[static_cast<std::size_t>(action)]; }

void defaultUiPrefs(UiPrefs& prefs) {
    prefs = UiPrefs{};
    resetKeybinds(prefs);
}

// Like resetSystemPrefs, this repeats the initialisers of UiPrefs as literals, so a changed
// default has to be changed in both places.
void resetAppearancePrefs(UiPrefs& prefs) {
    prefs.theme_preset = "dark";
    prefs.font_scale = 1.0f;
    prefs.custom_font_path.clear();
    prefs.crisp_font = true;
}

void resetKeybinds(UiPrefs& prefs) {
    for (int i = 0; i < kKeyActionCount; ++i) prefs.keybinds[static_cast<std::size_t>(i)] = keyActionDefault(i);
}

void resetSystemPrefs(UiPrefs& prefs) {
    prefs.reduce_motion = false;
    prefs.show_tooltips = true;
    prefs.toast_seconds = 4.0f;
}

// Numbers out of range move to the nearest bound, while a bad theme, position or chord falls back
// to a fixed value. A second run changes nothing more.
void clampUiPrefs(UiPrefs& prefs) {
    prefs.discovery_timeout_ms = clampInt(prefs.discovery_timeout_ms, 300, 10000);
    prefs.font_scale = clampFloat(prefs.font_scale, 0.5f, 3.0f);
    prefs.toast_seconds = clampFloat(prefs.toast_seconds, 1.0f, 15.0f);
    if (std::isnan(prefs.left_width)) prefs.left_width = 380.0f;
    prefs.left_width = clampFloat(prefs.left_width, 220.0f, 4000.0f);
    // 0 lies below the least width of 220 and so has to bypass the clamp: -5 becomes 0 and stays
    // automatic, while 100 becomes 220.
    if (std::isnan(prefs.right_width) || prefs.right_width < 0.0f) prefs.right_width = 0.0f;
    if (prefs.right_width != 0.0f) prefs.right_width = clampFloat(prefs.right_width, 220.0f, 4000.0f);
    prefs.window.w = clampInt(prefs.window.w, kLeastWindowWidth, 10000);
    prefs.window.h = clampInt(prefs.window.h, kLeastWindowHeight, 10000);
    prefs.window.x = windowCoord(prefs.window.x);
    prefs.window.y = windowCoord(prefs.window.y);
    if (!validThemeKey(prefs.theme_preset)) prefs.theme_preset = "dark";
    // A bad chord unbinds only its own action. Two actions sharing one chord are left as they are.
    for (Chord& c : prefs.keybinds) {
        if (!validChord(c)) c = 0;
    }
}

std::string uiPrefsPath() { return joinPath(dataDir(), "ui_prefs.json"); }

// A missing member reads as null, which no reader accepts.
void readPref(const json& object, const char* key, bool& field) {
    const json& v = jsonMember(object, key);
    if (v.is_boolean()) field = v.get<bool>();
}

void readPref(const json& object, const char* key, std::string& field) {
    const json& v = jsonMember(object, key);
    if (v.is_string()) field = v.get<std::string>();
}

void readPref(const json& object, const char* key, float& field) {
    const json& v = jsonMember(object, key);
    // Booleans need their own branch, because is_number is false for them.
    if (v.is_boolean()) field = v.get<bool>() ? 1.0f : 0.0f;
    else if (v.is_number()) field = toFloat(v.get<double>());
}

void readPref(const json& object, const char* key, std::int32_t& field) {
    const json& v = jsonMember(object, key);
    // The unsigned test comes before is_number_integer, which is true for unsigned numbers too.
    // Integers keep their low 32 bits, so 4294967297 reads as 1, while 4294967297.0 goes through
    // truncToInt32 and reads as the lowest value. loadUiPrefs clamps afterwards.
    if (v.is_boolean()) field = v.get<bool>() ? 1 : 0;
    else if (v.is_number_unsigned()) field = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
    else if (v.is_number_integer()) field = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.get<std::int64_t>()));
    else if (v.is_number_float()) field = truncToInt32(v.get<double>());
}

bool saveUiPrefs(const UiPrefs& prefs) {
    json keybinds = json::object();
    // Stored by name and not by position, so chords stay with their actions when the table is
    // reordered.
    for (int i = 0; i < kKeyActionCount; ++i) keybinds[keyActionName(i)] = prefs.keybinds[static_cast<std::size_t>(i)];
    // The keys must match those loadUiPrefs reads. A float is written as the equal double and
    // reads back as the same float; an infinity or NaN is dumped as null, which reads back as the
    // default.
    json doc = {
        {"theme_preset", prefs.theme_preset},
        {"font_scale", static_cast<double>(prefs.font_scale)},
        {"custom_font_path", prefs.custom_font_path},
        {"crisp_font", prefs.crisp_font},
        {"reduce_motion", prefs.reduce_motion},
        {"show_tooltips", prefs.show_tooltips},
        {"toast_seconds", static_cast<double>(prefs.toast_seconds)},
        {"discovery_timeout_ms", prefs.discovery_timeout_ms},
        {"left_width", static_cast<double>(prefs.left_width)},
        {"right_width", static_cast<double>(prefs.right_width)},
        {"left_collapsed", prefs.left_collapsed},
        {"right_collapsed", prefs.right_collapsed},
        {"device_fit", prefs.device_fit},
        {"window",
         {{"x", prefs.window.x}, {"y", prefs.window.y}, {"w", prefs.window.w}, {"h", prefs.window.h},
          {"maximized", prefs.window.maximized}}},
        {"keybinds", std::move(keybinds)},
    };
    // The replace handler writes invalid UTF-8, as a font path may hold, as U+FFFD; the library's
    // default handler would throw.
    return writeFileAtomic(uiPrefsPath(), doc.dump(2, ' ', false, json::error_handler_t::replace));
}

UiPrefs loadUiPrefs() {
    UiPrefs prefs;
    defaultUiPrefs(prefs);
    bool ok = false;
    const std::string text = readFile(uiPrefsPath(), &ok);
    if (!ok) return prefs;
    // With exceptions off, broken JSON comes back as a discarded value. Valid JSON that is not an
    // object, such as [], is refused in the same way.
    const json doc = json::parse(text, nullptr, false, false);
    if (doc.is_discarded() || !doc.is_object()) return prefs;
    readPref(doc, "theme_preset", prefs.theme_preset);
    readPref(doc, "font_scale", prefs.font_scale);
    readPref(doc, "custom_font_path", prefs.custom_font_path);
    readPref(doc, "crisp_font", prefs.crisp_font);
    readPref(doc, "reduce_motion", prefs.reduce_motion);
    readPref(doc, "show_tooltips", prefs.show_tooltips);
    readPref(doc, "toast_seconds", prefs.toast_seconds);
    readPref(doc, "discovery_timeout_ms", prefs.discovery_timeout_ms);
    readPref(doc, "left_width", prefs.left_width);
    readPref(doc, "right_width", prefs.right_width);
    readPref(doc, "left_collapsed", prefs.left_collapsed);
    readPref(doc, "right_collapsed", prefs.right_collapsed);
    readPref(doc, "device_fit", prefs.device_fit);
    // Members of anything but an object read as missing.
    const json& window = jsonMember(doc, "window");
    readPref(window, "x", prefs.window.x);
    readPref(window, "y", prefs.window.y);
    readPref(window, "w", prefs.window.w);
    readPref(window, "h", prefs.window.h);
    readPref(window, "maximized", prefs.window.maximized);
    const json& keybinds = jsonMember(doc, "keybinds");
    // An action whose name is not in the document keeps its default chord, while a stored 0 is
    // taken over and keeps the action unbound.
    for (int i = 0; i < kKeyActionCount; ++i) readPref(keybinds, keyActionName(i), prefs.keybinds[static_cast<std::size_t>(i)]);
    // The readers check only the JSON kind, so this has to follow the last of them.
    clampUiPrefs(prefs);
    return prefs;
}

}  // namespace qb::app

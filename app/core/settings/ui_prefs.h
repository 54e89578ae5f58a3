#pragma once
#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace qb::app {

// A key chord: the key's scancode in bits 0-8, 0x10000 Ctrl, 0x20000 Shift, 0x40000 Alt;
// 0 = unbound.
using Chord = std::int32_t;

inline constexpr int kKeyActionCount = 15;

// The default chord of each action, in action order.
inline constexpr std::array<Chord, kKeyActionCount> kDefaultKeybinds = {
    65576, 65551, 65561, 65544, 196630, 65543, 65541, 65590, 196615, 196623, 65555, 65583, 65584, 41, 65556};

// The keyboard actions 0 to 14: name (the file key), description and default chord. No range
// check: callers pass valid numbers.
const char* keyActionName(int action);
const char* keyActionLabel(int action);
Chord keyActionDefault(int action);

// The least window size the preferences keep.
inline constexpr std::int32_t kLeastWindowWidth = 640;
inline constexpr std::int32_t kLeastWindowHeight = 480;

// Placement of the main window; x and y -1 when no position is saved.
struct WindowPrefs {
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::int32_t w = 1440;
    std::int32_t h = 900;
    bool maximized = false;
    bool operator==(const WindowPrefs&) const = default;
};

// The user-interface preferences of ui_prefs.json; field names are the file's keys.
struct UiPrefs {
    std::string theme_preset = "dark";
    float font_scale = 1.0f;
    std::string custom_font_path;
    bool crisp_font = true;
    bool reduce_motion = false;
    bool show_tooltips = true;
    float toast_seconds = 4.0f;
    std::int32_t discovery_timeout_ms = 1500;
    float left_width = 380.0f;
    float right_width = 0.0f;  // 0 = automatic
    bool left_collapsed = false;
    bool right_collapsed = false;
    bool device_fit = true;
    WindowPrefs window;
    std::array<Chord, kKeyActionCount> keybinds = kDefaultKeybinds;
    bool operator==(const UiPrefs&) const = default;
};

// Every field at its default, the chords from the action table.
void defaultUiPrefs(UiPrefs& prefs);

// Partial resets: appearance (theme, scale, fonts), the chords, the system switches.
void resetAppearancePrefs(UiPrefs& prefs);
void resetKeybinds(UiPrefs& prefs);
void resetSystemPrefs(UiPrefs& prefs);

// Every field into its valid range; an invalid chord becomes unbound.
void clampUiPrefs(UiPrefs& prefs);

// The data folder's ui_prefs.json.
std::string uiPrefsPath();

// Writes the record (indent 2, keys sorted) atomically; false when the write fails.
bool saveUiPrefs(const UiPrefs& prefs);

// The stored preferences; the defaults for a missing or unusable file or member. Never fails.
UiPrefs loadUiPrefs();

// The member key of object into field when it is of an accepted kind; otherwise field is left
// alone. Booleans and strings accept only their own kind; floats and ints also accept true/false.
void readPref(const nlohmann::json& object, const char* key, bool& field);
void readPref(const nlohmann::json& object, const char* key, std::string& field);
void readPref(const nlohmann::json& object, const char* key, float& field);
void readPref(const nlohmann::json& object, const char* key, std::int32_t& field);

}  // namespace qb::app

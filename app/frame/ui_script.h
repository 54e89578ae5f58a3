#pragma once
// The scripts that drive the window in user-interface tests: one step per line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb::app {

// ImGuiKey_Tab is 0 in this ImGui, so "no key" has a value of its own.
inline constexpr std::int32_t kUiTestNoKey = -1;
// A key event that only presses or releases Ctrl.
inline constexpr std::int32_t kUiTestCtrlOnly = -2;

// One queued input event, fed to ImGui one per frame.
struct UiTestEvent {
    float x = 0;
    float y = 0;
    std::int32_t button = -1;  // -1 none (a move), 0 the left button
    bool down = false;         // button or key pressed
    bool isKey = false;        // a key or typed text
    std::int32_t key = kUiTestNoKey;  // ImGuiKey of a key event
    bool ctrl = false;         // the key is made with Ctrl held
    std::string text;          // typed text (UTF-8); empty for keys and mouse events
};

// What one non-empty line of a script asks for.
struct UiScriptLine {
    std::string text;                 // the trimmed line, as it is logged
    std::vector<UiTestEvent> events;  // input to queue
    std::string action;               // keyboard action to run at once; empty for none
    std::optional<std::string> shot;  // screenshot file to write once the queue is empty
    std::optional<std::string> texts;  // file for the drawn texts, written once the queue is empty
    std::optional<std::string> mark;   // empty file written once the queue is empty, after the texts
};

// Splits the script into trimmed lines, skips empty ones and reads each command:
// move, click, ctrlclick, double, drag, key, action, type, shot, texts, mark. Unknown commands, key names and bad
// numbers give a line that does nothing (it is still logged).
std::vector<UiScriptLine> parseUiScript(const std::string& script);

}  // namespace qb::app

/*
 * Turns script text into steps of input that can be replayed one event per frame. parseUiScript
 * cuts the text at newlines and hands each non-empty line to readLine, which fills in events, an
 * action or an output path according to the first word. Small builders make one event each, so a
 * gesture is an ordered list of moves, presses and releases. A line that cannot be read keeps its
 * text but carries nothing to do.
 */
#include "app/frame/ui_script.h"

#include <imgui.h>

#include <sstream>

#include "core/helpers.h"

namespace qb::app {

namespace {

UiTestEvent mouseMove(float x, float y) {
    UiTestEvent e;
    e.x = x;
    e.y = y;
    return e;
}

UiTestEvent mouseButton(float x, float y, bool down) {
    UiTestEvent e = mouseMove(x, y);
    e.button = 0;
    e.down = down;
    return e;
}

UiTestEvent keyEvent(std::int32_t key, bool ctrl, bool down) {
    UiTestEvent e;
    e.isKey = true;
    e.key = key;
    e.ctrl = ctrl;
    e.down = down;
    return e;
}

// Reads the numbers that follow the command; false when one is missing or not a number.
bool readNumbers(std::istringstream& in, std::initializer_list<float*> into) {
    // Values before a bad one are already stored, so callers build events only when this returns
    // true.
    for (float* value : into) {
        if (!(in >> *value)) return false;
    }
    return true;
}

struct KeyName {
    const char* name;
    std::int32_t key;
    bool ctrl;
};

// Names must match exactly, in lower case.
constexpr KeyName kKeyNames[] = {
    {"enter", ImGuiKey_Enter, false},         {"tab", ImGuiKey_Tab, false},
    {"escape", ImGuiKey_Escape, false},       {"backspace", ImGuiKey_Backspace, false},
    {"ctrl+a", ImGuiKey_A, true},             {"ctrl+c", ImGuiKey_C, true},
};

void readLine(UiScriptLine& line) {
    std::istringstream in(line.text);
    std::string command;
    in >> command;
    // The rest of the line after the command word.
    const std::string rest = line.text.substr(command.size());
    float x = 0, y = 0, x2 = 0;
    if (command == "move") {
        if (readNumbers(in, {&x, &y})) line.events.push_back(mouseMove(x, y));
    } else if (command == "click") {
        // Press and release are separate events, so the button stays down from one frame to the
        // next.
        if (readNumbers(in, {&x, &y}))
            line.events = {mouseMove(x, y), mouseButton(x, y, true), mouseButton(x, y, false)};
    } else if (command == "ctrlclick") {
        // Ctrl held around the click; the Ctrl-only events press no key of their own.
        if (readNumbers(in, {&x, &y}))
            line.events = {keyEvent(kUiTestCtrlOnly, true, true), mouseMove(x, y), mouseButton(x, y, true),
                           mouseButton(x, y, false), keyEvent(kUiTestCtrlOnly, true, false)};
    } else if (command == "double") {
        if (readNumbers(in, {&x, &y}))
            line.events = {mouseMove(x, y), mouseButton(x, y, true), mouseButton(x, y, false),
                           mouseButton(x, y, true), mouseButton(x, y, false)};
    } else if (command == "drag") {
        if (readNumbers(in, {&x, &y, &x2})) {
            line.events = {mouseMove(x, y), mouseButton(x, y, true)};
            // Ten equal steps at one height: "drag 10 20 60" moves to 15, 20 and so on up to 60,
            // all at y 20.
            for (int k = 1; k <= 10; ++k) line.events.push_back(mouseMove(x + k * (x2 - x) / 10, y));
            // Set to x2 itself, so rounding cannot part the last move from the release.
            line.events.back().x = x2;
            line.events.push_back(mouseButton(x2, y, false));
        }
    } else if (command == "key") {
        std::string name;
        in >> name;
        for (const KeyName& k : kKeyNames) {
            if (name == k.name) line.events = {keyEvent(k.key, k.ctrl, true), keyEvent(k.key, k.ctrl, false)};
        }
    } else if (command == "action") {
        in >> line.action;
    } else if (command == "type") {
        UiTestEvent e;
        e.isKey = true;
        // Only one space is cut off; further ones are typed.
        e.text = rest.starts_with(' ') ? rest.substr(1) : rest;
        line.events.push_back(e);
    } else if (command == "shot" || command == "texts" || command == "mark") {
        const std::string path = trim(rest);
        // The whole rest is the path, so it may hold spaces.
        if (!path.empty()) (command == "shot" ? line.shot : command == "texts" ? line.texts : line.mark) = path;
    }
}

}  // namespace

std::vector<UiScriptLine> parseUiScript(const std::string& script) {
    std::vector<UiScriptLine> lines;
    std::size_t start = 0;
    // With "a\nb" start runs 0, 2, 4 and the loop ends; a final newline only adds an empty piece,
    // which is skipped.
    while (start <= script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        UiScriptLine line;
        line.text = trim(script.substr(start, end - start));
        if (!line.text.empty()) {
            readLine(line);
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace qb::app

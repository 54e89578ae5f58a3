/*
 * Loads the JSON list of drawn texts into UiText records and answers questions about them: whether
 * a text fits its room and shows, which ones match a string, whether the status reads idle.
 * readUiTexts fills the records and the rest only read them, so one loaded list can serve many
 * checks. A file that does not parse as a JSON array gives an empty list, not an exception.
 */
#include "support/ui_texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "support/temp_dir.h"

namespace qbtest {

namespace {

constexpr float kSlack = 0.5f;

bool inside(const UiText::Box& inner, const UiText::Box& outer) {
    return inner[0] >= outer[0] - kSlack && inner[1] >= outer[1] - kSlack && inner[2] <= outer[2] + kSlack &&
           inner[3] <= outer[3] + kSlack;
}

std::string boxText(const UiText::Box& b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%.1f %.1f %.1f %.1f]", b[0], b[1], b[2], b[3]);
    return buf;
}

// Anything but an array of four gives the zero box.
UiText::Box readBox(const nlohmann::json& j) {
    UiText::Box b{};
    if (j.is_array() && j.size() == 4)
        for (std::size_t i = 0; i < 4; ++i) b[i] = j[i].get<float>();
    return b;
}

}  // namespace

bool UiText::whole() const {
    const float width = rect[2] - rect[0], height = rect[3] - rect[1];
    // Room is compared by size only; position matters just against visible. With a room from 0 to
    // 100, a text 100.5 wide passes and one 100.6 wide fails.
    return width <= room[2] - room[0] + kSlack && height <= room[3] - room[1] + kSlack && inside(rect, visible);
}

bool UiText::wholeAcross() const {
    return rect[2] - rect[0] <= room[2] - room[0] + kSlack && rect[0] >= visible[0] - kSlack &&
           rect[2] <= visible[2] + kSlack;
}

std::string UiText::describe() const {
    return "\"" + text + "\" in " + window + ": text " + boxText(rect) + ", room " + boxText(room) + ", visible " +
           boxText(visible) + ", missing " + (missing ? std::to_string(*missing) : std::string("?"));
}

std::vector<UiText> readUiTexts(const std::string& path, bool withDrawn) {
    std::vector<UiText> texts;
    // The false turns parse exceptions off: bad JSON comes back as a discarded value, which the
    // array check below rejects.
    const nlohmann::json doc = nlohmann::json::parse(readAll(path), nullptr, false);
    if (!doc.is_array()) return texts;
    for (const nlohmann::json& j : doc) {
        UiText t;
        t.window = j.value("window", "");
        t.text = j.value("text", "");
        t.rect = readBox(j["rect"]);
        t.room = readBox(j["room"]);
        t.visible = readBox(j["visible"]);
        // An absent, negative or non-integer count leaves the optional empty, which describe()
        // prints as "?".
        if (j.contains("missing") && j["missing"].is_number_unsigned()) t.missing = j["missing"].get<std::size_t>();
        t.drawn = j.value("kind", "label") == "drawn";
        if (!t.drawn || withDrawn) texts.push_back(std::move(t));
    }
    return texts;
}

std::vector<UiText> textsEqualTo(const std::vector<UiText>& texts, const std::string& text) {
    std::vector<UiText> found;
    for (const UiText& t : texts)
        if (t.text == text) found.push_back(t);
    return found;
}

bool showsIdle(const std::vector<UiText>& texts) {
    // "idle" must match exactly, while rfind from position 0 is a prefix test, so "working - 2
    // jobs" anywhere in the list makes this false.
    return !textsEqualTo(texts, "idle").empty() &&
           std::none_of(texts.begin(), texts.end(), [](const UiText& t) { return t.text.rfind("working ", 0) == 0; });
}

}  // namespace qbtest

#include "app/platform/ui_scale.h"

#include <charconv>
#include <cmath>

#include "core/helpers.h"

namespace qb::app {

namespace {

// The number at the start of the text as atof reads it (leading white space and a "+" allowed,
// 0 when none), but with a "." as the decimal point whatever the locale.
double leadingNumber(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    if (pos < text.size() && text[pos] == '+') ++pos;
    double value = 0;
    const auto parsed = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    return parsed.ec == std::errc() ? value : 0;
}

}  // namespace

float uiScaleFromText(const std::string& content) {
    const auto scale = static_cast<float>(leadingNumber(content));
    if (std::isnan(scale) || scale < 0.75f || scale > 2.5f) return 1.0f;
    return scale;
}

float readUiScale() {
    bool ok = false;
    const std::string content = readFile(joinPath(dataDir(), "ui_scale.txt"), &ok);
    return ok ? uiScaleFromText(content) : 1.0f;
}

}  // namespace qb::app

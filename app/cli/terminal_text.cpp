#include "app/cli/terminal_text.h"

#include <cstdarg>
#include <vector>

#include "core/utf8_codec.h"

namespace qb::app {

namespace {

// Invisible characters that reorder the text around them in a terminal that lays out
// right-to-left scripts: the embeddings, overrides and isolates, and the three marks.
bool isBidiControl(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = qb::detail::utf8SequenceAt(text, i, &cp);
        const bool control = (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F);
        if (length == 0 || control) {
            out += '?';
            i += length == 0 ? 1 : length;
            continue;
        }
        if (isBidiControl(cp)) {
            i += length;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

void cliPrint(std::FILE* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (size > 0) {
        std::vector<char> text(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        const std::string shown = terminalText(std::string_view(text.data(), static_cast<std::size_t>(size)));
        std::fwrite(shown.data(), 1, shown.size(), out);
    }
    va_end(again);
}

}  // namespace qb::app

#include "app/cli/terminal_text.h"

#include <limits.h>
#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <vector>

#include "app/cli/cli_interrupt.h"
#include "core/text_characters.h"
#include "core/utf8_codec.h"

namespace qb::app {

namespace {

// Invisible characters that reorder the text around them in a terminal that lays out
// right-to-left scripts: the embeddings, overrides and isolates, and the three marks.
bool isBidiControl(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// Invisible characters that break a printed line or hide inside one: the line and paragraph
// separators, the zero-width space, word joiner and invisible operators, the old Mongolian
// vowel separator and the byte-order mark.
bool isInvisibleBreak(char32_t cp) {
    return cp == 0x2028 || cp == 0x2029 || cp == 0x180E || cp == 0x200B || (cp >= 0x2060 && cp <= 0x2064) ||
           cp == 0xFEFF;
}

bool isJoinControl(char32_t cp) { return cp == 0x200C || cp == 0x200D; }

}  // namespace

std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t kept = 0;  // the last code point kept
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = qb::detail::utf8SequenceAt(text, i, &cp);
        const bool control = (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F);
        if (length == 0 || control) {
            out += '?';
            kept = '?';
            i += length == 0 ? 1 : length;
            continue;
        }
        i += length;
        if (isBidiControl(cp) || isInvisibleBreak(cp)) continue;
        if (isJoinControl(cp)) {
            char32_t next = 0;
            const bool joins = kept >= 0x80 && qb::detail::utf8SequenceAt(text, i, &next) > 0 && next >= 0x80 &&
                               !isJoinControl(next);
            if (!joins) continue;
        }
        out.append(text.substr(i - length, length));
        kept = cp;
    }
    return out;
}

std::string shownTitle(const std::string& title) {
    return middleEllipsis(title, static_cast<float>(kShownTitleCharacters), [](const std::string& text) {
        return static_cast<float>(characterCount(text));
    });
}

namespace {

// Writes the text into the stream. Into a stream that may wait it goes in pieces, each
// after the stream has room: a pipe with room takes a piece or the buffer it fills whole.
void put(std::FILE* out, std::string_view text) {
    if (!writesMayWait(fileno(out))) {
        std::fwrite(text.data(), 1, text.size(), out);
        return;
    }
    for (std::size_t done = 0; done < text.size(); done += PIPE_BUF) {
        if (!waitForCliOutput(fileno(out), -1)) return;
        std::fwrite(text.data() + done, 1, std::min<std::size_t>(PIPE_BUF, text.size() - done), out);
    }
}

}  // namespace

int cliFlush(std::FILE* out) {
    if (__fpending(out) > 0 && writesMayWait(fileno(out)) && !waitForCliOutput(fileno(out), -1)) {
        errno = EINTR;
        return EOF;
    }
    return std::fflush(out);
}

void cliPrint(std::FILE* out, const char* format, ...) {
    if (cliInterruptArrived()) return;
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
        put(out, shown);
    }
    va_end(again);
}

}  // namespace qb::app

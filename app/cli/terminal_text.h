#pragma once
// What the command line prints passes through here, so that titles, names and messages taken
// from input files, web pages or devices cannot steer the terminal with control sequences.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace qb::app {

// The text with every C0 control byte except tab and line feed, DEL, every C1 control
// (U+0080 to U+009F) and every byte that is not part of well-formed UTF-8 replaced by "?",
// and left out: the bidirectional controls and marks (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069), the line and paragraph separators (U+2028, U+2029), the
// zero-width characters (U+180E, U+200B, U+2060 to U+2064; U+200C and U+200D unless they
// join two characters beyond ASCII, as in a Persian word or an emoji) and byte-order marks (U+FEFF).
std::string terminalText(std::string_view text);

// The most characters of a title that a printed line shows.
inline constexpr std::size_t kShownTitleCharacters = 200;

// A title (of an article, a page) as a printed line shows it: shortened in the middle to
// kShownTitleCharacters characters.
std::string shownTitle(const std::string& title);

// printf to the stream, the whole formatted text through terminalText. A pipe or terminal
// without room is waited for in a way Ctrl+C and SIGTERM end; once one of them arrived,
// nothing more is printed.
void cliPrint(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// fflush that waits for a pipe or terminal as cliPrint does: 0, or EOF with errno set
// (EINTR when a signal ended the wait).
int cliFlush(std::FILE* out);

}  // namespace qb::app

#pragma once
// What the command line prints passes through here, so that titles, names and messages taken
// from input files, web pages or devices cannot steer the terminal with control sequences.
#include <cstdio>
#include <string>
#include <string_view>

namespace qb::app {

// The text with every C0 control byte except tab and line feed, DEL, every C1 control
// (U+0080 to U+009F) and every byte that is not part of well-formed UTF-8 replaced by "?",
// and the bidirectional controls and marks (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) left out.
std::string terminalText(std::string_view text);

// printf to the stream, the whole formatted text through terminalText.
void cliPrint(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qb::app

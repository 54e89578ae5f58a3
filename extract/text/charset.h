#pragma once
#include <string>

// Charset detection and decoding of page bytes before they reach the HTML parser.
namespace qb::extract::detail {

// The encoding to parse the bytes with: "UTF-8", "UTF-16LE" or "UTF-16BE" from a byte-order
// mark; else the charset of the first meta declaration in the first 4096 bytes ("UTF-8",
// "windows-1252" for the Latin-1 family, or another name in lower case); else "UTF-8" when
// the bytes pass the UTF-8 test and "windows-1252" when they do not.
// A declared charset the system cannot decode is ignored, a declared UTF-16 or UTF-32 means UTF-8,
// and bytes that are valid UTF-8 holding non-ASCII text are UTF-8 whatever is declared.
std::string chooseCharset(const std::string& bytes);

// The encoding to decode bytes with whose charset is named (by a meta declaration or a
// server): "UTF-8" for the UTF-8 names and for bytes that are valid UTF-8 holding non-ASCII
// text, "windows-1252" for the Latin-1 family, else the name in lower case; "" when the name
// is empty or the system cannot decode it.
std::string namedCharsetFor(const std::string& bytes, const std::string& name);

// The charset named by the first meta declaration in the first 4096 bytes: "UTF-8",
// "windows-1252" or the declared name in lower case; "" when there is none.
std::string declaredCharset(const std::string& bytes);

// The loose UTF-8 test of the sniffer: lead bytes and continuation counts only.
bool passesUtf8Test(const std::string& bytes);

// Strict UTF-8 validity: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& bytes);

// Every byte that does not start a valid UTF-8 sequence becomes U+FFFD; the rest is kept.
std::string repairUtf8(const std::string& bytes);

// The bytes, read in the charset that chooseCharset gave, as valid UTF-8: undecodable
// bytes become U+FFFD instead of ending the text.
std::string decodeToUtf8(const std::string& bytes, const std::string& charset);

// windows-1252 bytes as UTF-8; the five unassigned bytes become U+FFFD.
std::string windows1252ToUtf8(const std::string& bytes);

// Valid UTF-8 for any bytes: valid text unchanged, text that is UTF-8 apart from stray bytes
// repaired, anything else (a Latin-1 file) read as windows-1252.
std::string toValidUtf8(const std::string& text);

}  // namespace qb::extract::detail

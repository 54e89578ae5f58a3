#pragma once
#include <string>

// Emphasis markers that are placed only where a Markdown reader will see them as markers.
namespace qb::output::detail {

// The kinds of marked span: strong "**", emphasis "*", struck-through "~~".
enum class Emphasis : char { strong = 'b', em = 'i', del = 'd' };

// The text wrapped in provisional markers (white space at its ends stays outside).
std::string markEmphasis(const std::string& text, Emphasis kind);

// Replaces the provisional markers of a finished paragraph: a pair whose markers could
// open and close at their places becomes "**", "*" or "~~"; any other pair is dropped, so
// its text stays plain instead of showing stray asterisks.
std::string resolveEmphasis(const std::string& paragraph);

}  // namespace qb::output::detail

#pragma once
#include <libxml/tree.h>

#include <string>

// The titles an article falls back on where its input states none: its first heading, a text's
// first line, its file's name.
namespace qb::extract::detail {

// A title from a file name: folders and a short final extension removed, "_" read as a blank.
std::string titleFromPath(const std::string& path);

// The first non-empty line of a text, without leading "#" marks, at most 120 code points.
std::string titleFromFirstLine(const std::string& text);

// The collapsed text of the first heading of an HTML fragment, or "".
std::string firstHeadingText(const std::string& html);
// The same for the body element of a parsed fragment.
std::string firstHeadingText(const xmlNode* body);

}  // namespace qb::extract::detail

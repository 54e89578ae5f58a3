#pragma once

// Decides what pasted, dropped or opened content is: a web URL, an encyclopedia article URL, HTML,
// plain text, Markdown or a bookmarklet payload.

#include <functional>
#include <string>
#include <string_view>

#include "core/article.h"

namespace qb::extract {

// The kind of the content; the file name (possibly empty, possibly a whole path) decides first
// by its extension. Always answers; anything unrecognised is text.
qb::InputKind detectInputKind(const std::string& content, const std::string& fileName);

namespace detail {

// True when the predicate holds for at least one line of the text. Lines lie between line feeds;
// a final piece without a line feed is a line, the empty piece after a final line feed is not;
// one carriage return at the end of a line is removed first. Stops at the first match.
bool anyLineMatches(std::string_view text, const std::function<bool(std::string_view)>& matches);

}  // namespace detail
}  // namespace qb::extract

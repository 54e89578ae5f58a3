#pragma once
// Whether an article shows anything at all: a book of it would otherwise be pages of nothing.
#include <stdexcept>
#include <string_view>

#include "core/article.h"

namespace qb::extract {

// The sentence for an article that shows nothing, the same wherever it is said.
inline constexpr const char* kNoArticleTextMessage = "The page holds no article text the program could find.";

// Thrown where an article that shows nothing would become a book.
class NoArticleText : public std::runtime_error {
public:
    NoArticleText() : std::runtime_error(kNoArticleTextMessage) {}
};

// True when the article lists a picture or its body holds a character a reader can see:
// anything but white space, controls, format characters (zero-width space, joiners, marks of
// direction, soft hyphen) and combining marks standing alone. Text of any script counts, a
// digit, a full stop or a formula's text too.
bool showsSomething(const qb::Article& article);
// The same for the article of this input. A text or Markdown input is the article's own text:
// one visible character of it is enough, since its first line may have become the title alone.
bool showsSomething(const qb::Article& article, const qb::RawInput& input);

// Throw NoArticleText when showsSomething is false.
void requireArticleText(const qb::Article& article);
void requireArticleText(const qb::Article& article, const qb::RawInput& input);

namespace detail {

// True when the plain text holds a visible character (a byte that is not UTF-8 counts as one).
bool holdsVisibleCharacter(std::string_view text);

// True when the text of the XHTML fragment (its markup, attribute values and comments left
// aside, character references read) holds a visible character. One pass; stops at the first.
bool holdsVisibleText(std::string_view xhtml);

}  // namespace detail
}  // namespace qb::extract

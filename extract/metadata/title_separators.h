#pragma once
// The marks that set a title's parts apart, in one list for both cuts a title takes: the content
// scorer's cut of the last part (cleanTitle), which knows only the spaced marks of the first rows,
// and the cut of a part that is the site's name (cutSiteName), which knows them all and any
// symbol standing between blanks ("✩", "★", "◆").
#include <span>
#include <string_view>

namespace qb::extract::detail {

struct TitleSeparator {
    char32_t codePoint;
    std::string_view mark;  // the code point in UTF-8
    bool cutsLastPart;  // cleanTitle looks for it with one blank on either side
    bool hierarchical;  // it names a level of the site ("News > World")
    bool needsBlank;    // it sets parts apart only with a blank beside it (the ASCII hyphen)
};

// Every separator; those that cut the last part come first, in the order cleanTitle tries them:
// " | ", " - ", " – ", " — ", " \ ", " / ", " > ", " » ".
std::span<const TitleSeparator> titleSeparators();

// The separator that is exactly the code point, or null.
const TitleSeparator* titleSeparator(char32_t cp);

// True for a symbol that, between blanks, sets a part apart as a separator does: the symbols of
// every script (arrows, stars, geometric shapes, dingbats, pictographs, "*", "¦", "~"), not a
// letter, digit, mark, bracket, quote or "&".
bool isTitleSymbol(char32_t cp);

}  // namespace qb::extract::detail

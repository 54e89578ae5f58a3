#pragma once
// What a one-line text box takes of a paste of several lines, and what a paste or a drop
// elsewhere is. A one-line box holds no line breaks (ImGui drops them and glues the lines
// together), so the lines become one: each run of line breaks is one space, and a box for one
// web address takes the first line that is an address alone. A link shared with its title comes
// as the title's line, then the address's: that is an address wherever it is pasted or dropped.
// Line breaks are CR LF, CR, LF, U+2028 and U+2029; blanks are the Unicode white space.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qb::app {

// The text on one line: each run of line breaks, with the blanks around it, becomes one space;
// such a run at the start or the end goes, and a tab is a space. A text without line breaks or
// tabs comes back as it is.
std::string pastedOnOneLine(std::string_view text);

struct PastedAddresses {
    // The first line that is a web address (one the URL box can fetch), without the blanks
    // around it; without one, the first line that holds more than blanks. A text without line
    // breaks as it is.
    std::string first;
    // How many of its lines are web addresses.
    std::size_t count = 0;
};
PastedAddresses pastedAddresses(std::string_view text);

// The longest title, in characters, that a shared link's first line may be.
inline constexpr std::size_t kSharedTitleCharacters = 200;

// The web address of a text that is one: its only line is an address, or it is one line of at
// most kSharedTitleCharacters that is no address (a title) followed by an address written with
// http:// or https://, as every shared link is. Lines of blanks and the blanks around lines do
// not count. Nothing for any other text.
std::optional<std::string> sharedAddress(std::string_view text);

}  // namespace qb::app

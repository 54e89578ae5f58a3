#pragma once
// Stand-ins for what a text box of 16-bit characters cannot hold: each character outside the
// Basic Multilingual Plane, each private-use character and each byte that is not UTF-8 (or is
// NUL) is edited as a private-use character (U+E000 + its index in the table) and comes back as
// the very bytes it stood for.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::app {

inline constexpr char32_t kFirstStandIn = 0xE000;
inline constexpr char32_t kLastStandIn = 0xF8FF;
inline constexpr std::size_t kStandInCount = kLastStandIn - kFirstStandIn + 1;

class StandInTable {
public:
    // Entries: a code point, or kStrayByte + the byte for a byte that is not UTF-8.
    static constexpr char32_t kStrayByte = 0x110000;

    StandInTable() = default;
    explicit StandInTable(std::vector<char32_t> entries) : entries_(std::move(entries)) {}

    // The text as the box edits it, with new entries for what the table lacks; none when the
    // table would need more than kStandInCount entries.
    std::optional<std::string> toEdit(std::string_view text);
    // The edited text with every stand-in replaced by what it stands for.
    std::string fromEdit(std::string_view edited) const;
    // The stand-in of a code point or stray byte (added when new); none when the table is full.
    std::optional<char32_t> standIn(char32_t entry);

    const std::vector<char32_t>& entries() const { return entries_; }

private:
    std::vector<char32_t> entries_;
};

}  // namespace qb::app

#include "app/ui/stand_in_chars.h"

#include <algorithm>

#include "core/utf8_codec.h"

namespace qb::app {

namespace {

// NUL would end the box's text; past U+FFFF this ImGui has no character; a private-use one
// would be taken for a stand-in.
bool needsStandIn(char32_t cp) { return cp == 0 || cp > 0xFFFF || (cp >= kFirstStandIn && cp <= kLastStandIn); }

}  // namespace

std::optional<char32_t> StandInTable::standIn(char32_t entry) {
    const auto found = std::find(entries_.begin(), entries_.end(), entry);
    // A repeated character reuses its entry, and the index is the offset: the third entry, index
    // 2, is shown as U+E002.
    if (found != entries_.end()) return kFirstStandIn + static_cast<char32_t>(found - entries_.begin());
    if (entries_.size() >= kStandInCount) return std::nullopt;
    entries_.push_back(entry);
    return kFirstStandIn + static_cast<char32_t>(entries_.size() - 1);
}

std::optional<std::string> StandInTable::toEdit(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        std::size_t len = detail::utf8SequenceAt(text, pos, &cp);
        if (len == 0) {
            // The cast puts byte 0xFF at 0x1100FF, above the last code point; sign-extended it
            // would land on 0x10FFFF, a real one.
            cp = kStrayByte + static_cast<unsigned char>(text[pos]);
            len = 1;
        } else if (!needsStandIn(cp)) {
            out.append(text, pos, len);
            pos += len;
            continue;
        }
        const std::optional<char32_t> shown = standIn(cp);
        // Entries added before the table filled up stay in it.
        if (!shown) return std::nullopt;
        detail::appendUtf8(out, *shown);
        pos += len;
    }
    return out;
}

std::string StandInTable::fromEdit(std::string_view edited) const {
    std::string out;
    out.reserve(edited.size());
    for (std::size_t pos = 0; pos < edited.size();) {
        char32_t cp = 0;
        const std::size_t len = detail::utf8SequenceAt(edited, pos, &cp);
        if (len == 0) {
            out += edited[pos++];
            continue;
        }
        // A private-use character past the table's end stands for nothing here and is copied
        // unchanged.
        if (cp >= kFirstStandIn && cp - kFirstStandIn < entries_.size()) {
            const char32_t entry = entries_[cp - kFirstStandIn];
            if (entry >= kStrayByte)
                out += static_cast<char>(entry - kStrayByte);
            else
                detail::appendUtf8(out, entry);
        } else {
            out.append(edited, pos, len);
        }
        pos += len;
    }
    return out;
}

}  // namespace qb::app

#pragma once
// The names a site goes by, and whether a piece of text is one of them, compared loosely.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qb::extract::detail {

// The form in which a site's name and a title's part are compared: the letters and digits of
// any script, case folded and fullwidth Latin read as Latin; a legal form at either end, written
// as companies write it ("株式会社", "NPO", "Inc.", "Co., Ltd.", not the surname "Ngo"), and a
// short form in brackets at the end ("（JNSA）")
// are left out unless nothing else is left. "" for a text without letters or digits, and for one
// too long to be a name.
std::string siteNameKey(std::string_view text);

// True when the text is a company's or an association's name: it carries a legal form at either
// end ("Harbour Media Inc.", "Harbour GmbH", "株式会社ハーバー") besides other words. In a text all
// in capitals a short form counts only when no one is named so: "HARBOUR MEDIA INC.", not "THANH
// NGO".
bool hasLegalForm(std::string_view text);

// The longest text, in bytes, that siteNameKey reads as a name.
inline constexpr std::size_t kMaxSiteNameBytes = 300;

class SiteNameSet {
public:
    // The most names a set keeps; later ones are ignored.
    static constexpr std::size_t kMaxNames = 24;

    // Adds the name unless it has no key, is already known or the set is full.
    void add(std::string_view name);
    // True when the text is one of the names (siteNameKey equal).
    bool names(std::string_view text) const;
    bool empty() const { return keys_.empty(); }

private:
    std::vector<std::string> keys_;
};

}  // namespace qb::extract::detail

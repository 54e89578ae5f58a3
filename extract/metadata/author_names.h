#pragma once
// The one place where an article's author names are joined: each name once, in the order met,
// with the joiner its source writes before it.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qb::extract::detail {

// The most bytes of joined names an article's author holds: a list past it stops growing.
inline constexpr std::size_t kMaxAuthorBytes = 2000;

class AuthorNames {
public:
    // Adds a name after the joiner its source writes before it (", ", " and ", " - "); the first
    // name's joiner is not written. A name said before (its letters and digits, case folded, the
    // same) and a name without letters or digits are left out; so is the first name that would
    // take the list past kMaxAuthorBytes, and every name after it.
    void add(std::string_view name, std::string_view joiner = ", ");
    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    // True once a name did not fit: no later one is taken.
    bool full() const { return full_; }

private:
    std::string text_;
    bool full_ = false;
    std::unordered_set<std::string> seen_;
};

}  // namespace qb::extract::detail

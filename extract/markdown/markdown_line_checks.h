#pragma once
#include <cstddef>
#include <string_view>

// md4c 0.4.8's checks of what one line of Markdown starts or holds (md_is_hr_line and the like),
// each reading the text as md4c does: ASCII character classes, and a NUL past the end.
namespace qb::extract::detail::markdown {

// A block quote or list item that md4c keeps open.
struct Container {
    char ch = 0;  // '>', a bullet, or '.' or ')' after the number of an ordered item
    unsigned start = 0;
    unsigned markIndent = 0;
    unsigned contentsIndent = 0;
    bool operator==(const Container& o) const {
        return ch == o.ch && markIndent == o.markIndent && contentsIndent == o.contentsIndent;
    }
};

class LineChecks {
public:
    static constexpr unsigned kCodeIndent = 4;

    explicit LineChecks(std::string_view text) : s_(text) {}

    std::size_t size() const { return s_.size(); }
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

    static bool isNewline(char c) { return c == '\r' || c == '\n'; }
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }
    static bool isWhitespace(char c) { return isBlank(c) || c == '\v' || c == '\f'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
    static bool isLower(char c) { return c >= 'a' && c <= 'z'; }
    static bool isAlpha(char c) { return isUpper(c) || isLower(c); }
    static bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
    static bool isPunct(char c) {
        return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
    }
    static bool isAnyOf(char c, std::string_view set) { return c != '\0' && set.find(c) != std::string_view::npos; }
    static char upper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

    bool asciiCaseEq(std::size_t off, std::string_view word) const;
    bool asciiEq(std::size_t off, std::string_view word) const;
    // The columns of blanks from beg (tabs to the next multiple of 4 from total); end after them.
    unsigned indentation(unsigned total, std::size_t beg, std::size_t& end) const;

    // Each check reads from beg, the first character after the indentation, and sets end where
    // md4c goes on reading; a failed horizontal rule says how far it got in killer.
    bool isHrLine(std::size_t beg, std::size_t& end, std::size_t& killer) const;
    bool isAtxHeading(std::size_t beg, std::size_t& contentBeg, std::size_t& end, unsigned& level) const;
    bool isSetextUnderline(std::size_t beg, std::size_t& end) const;
    // columns: the cells of the delimiter row, as many as md4c writes in every row of the table.
    bool isTableUnderline(std::size_t beg, std::size_t& end, unsigned& columns) const;
    // The fence length is set as soon as three fence characters are seen, as md4c does.
    bool isOpeningFence(std::size_t beg, std::size_t& end, unsigned& fenceLength) const;
    bool isClosingFence(char ch, unsigned fenceLength, std::size_t beg, std::size_t& end) const;
    // A complete opening or closing tag on one line (md_is_html_tag without lines).
    bool isHtmlTag(std::size_t beg, std::size_t& end) const;
    // The type (1 to 7) of the HTML block the line starts, or 0.
    int htmlStartCondition(std::size_t beg) const;
    bool lineContains(std::size_t beg, std::string_view what, std::size_t& end) const;
    // The type when the line ends an HTML block of that type, or 0.
    int htmlEndCondition(int type, std::size_t beg, std::size_t& end) const;
    bool isContainerMark(unsigned indent, std::size_t beg, std::size_t& end, Container& c) const;
    // A list item mark that continues the list of the container.
    static bool compatible(const Container& pivot, const Container& c);

protected:
    std::string_view s_;
};

}  // namespace qb::extract::detail::markdown

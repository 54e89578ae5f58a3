#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The formatting elements (b, font, a and the like) that an HTML5 parse keeps to open again in
// each later block when the markup leaves them open, as far as the tags show them. The parse opens
// every one of them again at every block, so that formatting left open on each paragraph of a page
// builds elements with the square of its paragraphs; a start tag that would add a fourth of one
// name is left out before the parse (browsers keep three alike; these differ only in attributes),
// which bounds the elements opened again per block. A start tag left out loses no text.
namespace qb::extract::detail {

constexpr std::size_t kMostReopenedAlike = 3;

class FormattingList {
public:
    // A start tag, its name in ASCII lower case; false when it is to be left out.
    bool startTag(std::string_view name);
    // An end tag, its name in ASCII lower case.
    void endTag(std::string_view name);

private:
    // Where the parse stops looking back for elements to open again: the start of the page, a
    // table cell or caption, an object, applet, marquee or template.
    struct Frame {
        enum class Kind : std::uint8_t { page, cell, caption, other } kind = Kind::page;
        std::uint8_t element = 0;  // the index of applet, object, marquee or template
        std::uint64_t table = 0;   // the tables open around it
        std::vector<std::uint8_t> open;  // formatting kept since, by index of name
    };

    void closeCell();
    void clearFrame();

    std::vector<Frame> frames_{Frame{}};
    std::uint64_t tables_ = 0;
};

}  // namespace qb::extract::detail

#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The bound on how many attributes one element of parsed markup may have. libxml2's HTML parser
// compares each attribute of a start tag with every earlier one, so its time grows with the
// square of their number, inside one call that no cancel reaches; a page is cut down to the
// bound before it is parsed.
namespace qb::extract::detail {

constexpr std::size_t kMaxAttributes = 256;
// The bound on the elements, comments and processing instructions of a page: the markup of
// those past it is left out before the parse, so the tree and every pass over it stay bounded.
// A book-length page (a novel of 280,000 elements, 10 MB) keeps all of its markup.
constexpr std::size_t kMaxMarkupNodes = 400000;
// The bound on the attributes of a page: those past it are left out before the parse. Each takes
// some hundreds of bytes in a tree (the parser's and the document's), so that ten million of them
// would hold gigabytes; real pages have some thousands.
constexpr std::size_t kMaxMarkupAttributes = 1000000;

// The lines the user sees when attributes or nodes were left out.
extern const char* const manyAttributesWarning;
extern const char* const manyNodesWarning;
extern const char* const manyPageAttributesWarning;

// What the scan saw of the markup's shape.
struct MarkupShape {
    // The sum, over the start tags kept, of the elements still open before each (counting those
    // an end tag of their own closes, and not those a browser's parse closes by itself: void
    // elements, paragraphs, list items, table parts, a and nobr). An HTML5 parser looks through
    // its open elements at most tags, so that its work grows with this sum.
    std::uint64_t openElementWork = 0;
};

struct BoundedMarkup {
    std::string html;
    bool attributesDropped = false;  // some start tag had more than kMaxAttributes
    bool nodesDropped = false;       // the page had more than kMaxMarkupNodes nodes
    bool pageAttributesDropped = false;  // the page had more than kMaxMarkupAttributes attributes
};

// The UTF-8 markup with every attribute past the kMaxAttributes-th of a start tag, and every one
// past the kMaxMarkupAttributes-th of the page, left out, read
// the way libxml2's HTML parser reads it (quoted values, comments, processing instructions,
// doctype, script and style text); nothing when the markup is to be parsed as it is. An end tag
// at the start of script or style text that names another element is left out too: browsers
// keep such text to its own end tag, and so the parse follows the same reading as this scan.
// Past the kMaxMarkupNodes-th element or comment every tag and comment is left out (a script or
// style element whole); the text between them stays. A formatting start tag that a browser's parse
// would keep to open again beside kMostReopenedAlike of its name (formatting_list.h) is left out
// too, its text kept. Linear in the markup's length. The shape of the markup goes to *shape when
// given.
std::optional<BoundedMarkup> boundAttributes(std::string_view html, MarkupShape* shape = nullptr);

}  // namespace qb::extract::detail

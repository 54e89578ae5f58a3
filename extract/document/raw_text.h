#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of script and style elements, set aside before a page goes to the HTML5 parser and
// put back into the tree it returns: such text is often most of a page, and that parser reads it
// a character at a time for nothing, as its elements hold it whole. Where the markup is read as
// browsers read it this changes nothing, which the tree checks: every marker must come back once,
// alone in a script or style element.
namespace qb::extract::detail {

struct SetAsideText {
    std::string markup;                   // the markup, each set-aside text replaced by its marker
    std::vector<std::string_view> texts;  // the texts in order, views into the markup given
};

// The marker that stands for the index-th text: private-use characters around its number.
std::string setAsideMarker(std::size_t index);
// The index the text is the marker of, or nothing.
std::optional<std::size_t> setAsideIndex(std::string_view text);

// The markup with the text of its script and style elements (of 64 bytes or more) replaced by
// markers, read as an HTML5 tokenizer reads it (tags with their quoted values, comments, the text
// of title, textarea and the like, svg and math, where such elements hold markup); nothing when
// there is no such text, when a script's text may hide another script (a comment opener and a
// script tag inside it), where only a full parse tells where it ends, or when the markup holds
// what reads as a marker. Linear in the markup.
std::optional<SetAsideText> setAsideRawText(std::string_view html);

// The markup without the content of its noscript elements, read as the scan above reads markup;
// nothing when no noscript element holds any. Browsers that run scripts read that content as
// text up to the element's own end tag and show none of it, nor does the book; read as markup,
// an element left open in it (`<noscript><div></noscript>`) would take in the rest of the page,
// and text in one in the head would start the body. Linear in the markup.
std::optional<std::string> withoutNoscriptContent(std::string_view html);

// The markup without the tags and comments written in its title elements (outside svg and math),
// read as the scan above reads markup; nothing when a title holds none. A title is text, which an
// HTML5 parser keeps with the tags as they are written; its words are what the page names itself
// ("Review: <i>The Glass Orchard</i>" is "Review: The Glass Orchard"). A "<" that starts no tag
// ("a < b") and a character reference ("&lt;details&gt;") stay text. Linear in the markup.
std::optional<std::string> withoutTitleTags(std::string_view html);

}  // namespace qb::extract::detail

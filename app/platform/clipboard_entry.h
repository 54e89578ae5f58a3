#pragma once
// The clipboard's HTML record ("HTML Format": a header of "Key:Value" lines with byte offsets,
// then the HTML) and the byte decoding of clipboard targets. Pure functions.
#include <string>
#include <string_view>

namespace qb::app {

// What a paste found: HTML with the address of its page, or else plain text.
struct ClipboardContent {
    std::string html;       // empty when there was no usable HTML
    std::string sourceUrl;  // empty when html is empty
    std::string text;       // filled only when html is empty
};

// The HTML of a record and its SourceURL (text stays empty). The whole StartHTML..EndHTML
// document when those offsets fit, else the StartFragment..EndFragment fragment wrapped in
// "<html><body>" and "</body></html>", else everything from the first "<" after the header.
// Keys are read from the header lines at the start only. html and sourceUrl are both empty
// when the record holds no HTML or only white space.
ClipboardContent htmlFromEntry(std::string_view entry);

// A record holding the HTML as its document and fragment, with the source address (its first
// line) as SourceURL when there is one.
std::string makeHtmlEntry(std::string_view html, std::string_view sourceUrl);

// The bytes of a clipboard target as UTF-8 text: UTF-16 (with a byte-order mark, or little
// endian without one, as some browsers write their private targets) is converted, a UTF-8
// byte-order mark dropped, and the text ends at its first NUL.
std::string clipboardBytesToText(std::string_view bytes);

}  // namespace qb::app

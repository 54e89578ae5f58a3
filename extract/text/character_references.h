#pragma once
#include <string>
#include <string_view>

// Character references in texts that no HTML parser has read: linked data's strings, and a meta's
// content once more (sites write "&amp;#8217;" in their metas, meaning "’").
namespace qb::extract::detail {

// The text with every character reference decoded once, as HTML decodes the page's own text: a
// named one of HTML's table ("&amp;", "&oacute;"), a decimal ("&#039;") or hexadecimal one
// ("&#x00E4;"), each ended by ";". A number in 128 to 159 is read as Windows-1252 writes it
// ("&#146;" is "’"); zero, a surrogate or a number past U+10FFFF gives U+FFFD. What is no
// reference stays as written, and a decoded "&" starts none: "&amp;amp;" gives "&amp;".
std::string decodeCharacterReferences(std::string_view text);

}  // namespace qb::extract::detail

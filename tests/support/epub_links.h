#pragma once
#include <string>
#include <vector>

namespace qbtest {

// Every reference inside an EPUB that does not resolve: an href or src of an XHTML member
// (and a content src of the NCX) that names no member of the archive, or whose "#fragment"
// names no id in its target. Web links (with a scheme) are not followed. Also lists members
// that are not well-formed XML. Empty when everything resolves.
std::vector<std::string> brokenBookLinks(const std::string& epub);

}  // namespace qbtest

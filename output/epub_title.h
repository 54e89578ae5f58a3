#pragma once
#include <string>

namespace qb::output {

// The title of an EPUB held in bytes: the first dc:title of the package document that
// META-INF/container.xml names, its white space collapsed. "" when the bytes are no EPUB,
// the book has no title, or a document it needs is larger than a package document can be.
std::string epubTitle(const std::string& bytes);

}  // namespace qb::output

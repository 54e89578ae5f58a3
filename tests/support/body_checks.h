#pragma once
#include <string>

// Checks of the stored article body form, shared by the extraction tests.
namespace qbtest {

// The first way the text breaks the article body form (not well-formed XML, invalid UTF-8, an
// element or attribute outside the allow-lists, an unsafe link or image URL), or "" when it
// keeps it.
std::string bodyFormFault(const std::string& bodyHtml);

}  // namespace qbtest

#pragma once
#include <string>

// The book a page becomes, as the extraction tests read it.
namespace qbtest {

// The plain-text book of an HTML file holding the page, with the default settings, its white
// space collapsed.
std::string plainBook(const std::string& page);

}  // namespace qbtest

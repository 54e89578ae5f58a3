#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Checks of the stored article body form, shared by the extraction tests.
namespace qbtest {

// The first way the text breaks the article body form (not well-formed XML, invalid UTF-8, an
// element or attribute outside the allow-lists, an unsafe link or image URL), or "" when it
// keeps it.
std::string bodyFormFault(const std::string& bodyHtml);

// The saved web pages: folder names in order, and the page address their expected files use.
std::filesystem::path webPagesDir();
std::vector<std::string> webPageNames();
inline constexpr const char* kWebPageUrl = "http://fakehost/test/page.html";

}  // namespace qbtest

#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The saved article pages in tests/fixtures/named-pages, with the address each was saved from
// and the title and author people checked for it (names.json).
namespace qbtest {

struct NamedPage {
    std::string page;                   // the file's name without ".html"
    std::string url;                    // the address the page was saved from
    std::optional<std::string> title;   // as people checked it, when they did
    std::optional<std::string> author;  // as people checked it, when they did
};

const std::filesystem::path& namedPagesDir();

// Every page of names.json, in its order.
std::vector<NamedPage> namedPages();

// The page's saved HTML.
std::string namedPageSource(const NamedPage& page);

}  // namespace qbtest

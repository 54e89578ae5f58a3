/*
 * Parses names.json into the list of saved pages and reads a page's HTML from the same folder on
 * demand.
 */
#include "support/named_pages.h"

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace qbtest {

namespace fs = std::filesystem;

namespace {

// A missing key, a null and a value that is not a string all give nullopt, whereas page and url
// are read with at(), which throws when the key is absent.
std::optional<std::string> optionalText(const nlohmann::json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

const fs::path& namedPagesDir() {
    static const fs::path dir = fs::path(QB_FIXTURES_DIR) / "named-pages";
    return dir;
}

std::vector<NamedPage> namedPages() {
    std::vector<NamedPage> pages;
    const auto rows = nlohmann::json::parse(readAll(namedPagesDir() / "names.json"));
    for (const auto& row : rows) {
        pages.push_back({row.at("page").get<std::string>(), row.at("url").get<std::string>(),
                         optionalText(row, "title"), optionalText(row, "author")});
    }
    return pages;
}

std::string namedPageSource(const NamedPage& page) { return readAll(namedPagesDir() / (page.page + ".html")); }

}  // namespace qbtest

#include "support/web_pages.h"

#include <algorithm>
#include <cctype>

#include "support/temp_dir.h"

namespace qbtest {

namespace fs = std::filesystem;

const fs::path& webPagesDir() {
    static const fs::path dir = fs::path(QB_FIXTURES_DIR) / "web-pages";
    return dir;
}

std::vector<std::string> webPageNames() {
    std::vector<std::string> names;
    if (!fs::is_directory(webPagesDir())) return names;
    for (const auto& entry : fs::directory_iterator(webPagesDir())) {
        if (fs::exists(entry.path() / "source.html")) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> webPageSources() {
    std::vector<std::string> sources;
    for (const std::string& name : webPageNames()) sources.push_back(readAll(webPagesDir() / name / "source.html"));
    return sources;
}

std::string webPageTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name;
}

}  // namespace qbtest

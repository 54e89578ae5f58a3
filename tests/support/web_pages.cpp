#include "support/web_pages.h"

#include <algorithm>
#include <cctype>

#include "support/temp_dir.h"

namespace qbtest {

namespace fs = std::filesystem;

namespace {

// The files of one page folder; the tests read all three.
constexpr const char* kPageFiles[] = {"source.html", "expected-metadata.json", "expected.html"};

// Stops the test program before its first test when saved pages are missing, naming the
// missing paths, instead of tests comparing empty reads or waiting for a page that never comes.
class WebPagesPresent : public ::testing::Environment {
public:
    void SetUp() override {
        const fs::path& dir = webPagesDir();
        if (!fs::is_directory(dir)) FAIL() << "The saved web pages are missing: " << dir.string();
        const std::vector<std::string> names = webPageNames();
        if (names.empty()) FAIL() << "The saved web pages folder holds no page: " << dir.string();
        std::string missing;
        for (const std::string& name : names) {
            for (const char* file : kPageFiles) {
                if (!fs::is_regular_file(dir / name / file)) missing += "\n  " + (dir / name / file).string();
            }
        }
        if (!missing.empty()) FAIL() << "Saved web page files are missing:" << missing;
    }
};

// Every test program that reads the saved pages links this file and so runs the check.
[[maybe_unused]] const bool kPagesChecked = (::testing::AddGlobalTestEnvironment(new WebPagesPresent), true);

}  // namespace

const fs::path& webPagesDir() {
    static const fs::path dir = fs::path(QB_FIXTURES_DIR) / "web-pages";
    return dir;
}

std::vector<std::string> webPageNames() {
    std::vector<std::string> names;
    if (!fs::is_directory(webPagesDir())) return names;
    for (const auto& entry : fs::directory_iterator(webPagesDir())) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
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

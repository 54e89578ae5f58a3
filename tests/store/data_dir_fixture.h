#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace storetest {

// Every test gets a data folder of its own through QB_DATA_DIR.
class DataDirTest : public ::testing::Test {
protected:
    qbtest::TempDir dir;
    qbtest::ScopedEnv env{"QB_DATA_DIR", dir.str()};

    std::filesystem::path at(const std::string& rel) const { return dir / rel; }
    void put(const std::string& rel, const std::string& bytes) const { qbtest::writeAll(at(rel), bytes); }
    std::string get(const std::string& rel) const { return qbtest::readAll(at(rel)); }
    bool exists(const std::string& rel) const { return std::filesystem::exists(at(rel)); }

    // Names in a folder of the data folder that start with prefix (for files moved aside).
    std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(at(folder), ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0) out.push_back(name);
        }
        return out;
    }
};

}  // namespace storetest

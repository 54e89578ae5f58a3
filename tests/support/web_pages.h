#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The saved real web pages of the shared fixtures: one folder per page with source.html,
// expected-metadata.json and expected.html.
namespace qbtest {

const std::filesystem::path& webPagesDir();

// The names of the page folders that hold a source.html, sorted.
std::vector<std::string> webPageNames();

// The source.html of every page, in the order of webPageNames().
std::vector<std::string> webPageSources();

// A page name as a test name (every character that is not a letter or digit becomes "_").
std::string webPageTestName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace qbtest

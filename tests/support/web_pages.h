#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The saved real web pages in tests/fixtures/web-pages: one folder per page with source.html,
// expected-metadata.json and expected.html. A test program that uses them checks before its
// first test that every page folder holds all three and fails at once naming what is missing.
namespace qbtest {

const std::filesystem::path& webPagesDir();

// The names of the page folders, sorted.
std::vector<std::string> webPageNames();

// The source.html of every page, in the order of webPageNames().
std::vector<std::string> webPageSources();

// A page name as a test name (every character that is not a letter or digit becomes "_").
std::string webPageTestName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace qbtest

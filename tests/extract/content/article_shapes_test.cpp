// The page shapes of tests/fixtures/article-shapes: each row's page becomes the plain-text book
// the convert command writes, and that book, white space collapsed, holds every text the row
// keeps and none it drops.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/plain_book.h"
#include "support/temp_dir.h"

namespace {

const std::filesystem::path kShapes = std::filesystem::path(QB_FIXTURES_DIR) / "article-shapes";

TEST(ArticleShapes, EveryRowKeepsItsArticle) {
    const nlohmann::json rows = nlohmann::json::parse(qbtest::readAll(kShapes / "cases.json"));
    ASSERT_GE(rows.size(), 10u);
    for (const nlohmann::json& row : rows) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        const std::string book = qbtest::plainBook(row.at("page").get<std::string>());
        for (const nlohmann::json& keep : row.at("keep")) {
            EXPECT_NE(book.find(keep.get<std::string>()), std::string::npos) << "lost: " << keep << "\n" << book;
        }
        for (const nlohmann::json& drop : row.at("drop")) {
            EXPECT_EQ(book.find(drop.get<std::string>()), std::string::npos) << "kept: " << drop << "\n" << book;
        }
    }
}

}  // namespace

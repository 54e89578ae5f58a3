#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(TestSupport, TempDirIsCreatedAndRemoved) {
    std::filesystem::path kept;
    {
        qbtest::TempDir dir;
        kept = dir.path();
        qbtest::writeAll(dir / "a/b.txt", "hello");
        EXPECT_EQ(qbtest::readAll(dir / "a/b.txt"), "hello");
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

/*
 * Writes a map from image URL to image bytes into a folder with qb::writeImageFolder and checks it
 * from two sides: the bare directory listing, which pins the file names on disk, and
 * qb::readImageFolder, which must give the map back. Most tests follow that path in a fresh
 * temporary folder and also list the parent, so that a working folder left beside the target shows
 * up. The rest plant files by hand to stand for a damaged index or an interrupted writer, or make
 * a write fail and check what remains.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "core/image_folder.h"
#include "core/json_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
// Sorted because directory_iterator gives entries in no set order. Only direct children are
// listed, and a missing folder throws instead of giving an empty list.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST(ImageFolder, FilesAreNumberedInUrlOrder) {
    qbtest::TempDir tmp;
    const std::string folder = (tmp / "entry/images").string();
    qb::ImageMap images;
    images["b"] = "BBB";
    // The explicit length keeps the bytes after the embedded NUL; built from the bare literal, the
    // string would end after four bytes.
    images["a"] = std::string("\x89PNG\0\x01", 6);
    images["c"] = "";
    qb::writeImageFolder(folder, images);
    // The map was filled as b, a, c, yet numbers follow the sorted URLs: a is 001, b is 002, c is
    // 003. The empty image still gets a file and an index entry.
    EXPECT_EQ(names(folder), (std::vector<std::string>{"001.bin", "002.bin", "003.bin", "index.json"}));
    EXPECT_EQ(qbtest::readAll(fs::path(folder) / "001.bin"), images["a"]);
    EXPECT_EQ(qbtest::readAll(fs::path(folder) / "002.bin"), "BBB");
    EXPECT_EQ(qbtest::readAll(fs::path(folder) / "index.json"),
              "{\n  \"a\": \"001.bin\",\n  \"b\": \"002.bin\",\n  \"c\": \"003.bin\"\n}");
    EXPECT_EQ(qb::readImageFolder(folder), images);
    // Nothing is left beside the folder.
    EXPECT_EQ(names(tmp / "entry"), (std::vector<std::string>{"images"}));
}

TEST(ImageFolder, ThousandthImageHasFourDigits) {
    qbtest::TempDir tmp;
    qb::ImageMap images;
    // Starting at 10000 gives every URL the same number of digits, so text order equals numeric
    // order and image i lands in file i + 1. The last two are therefore 999.bin and 1000.bin,
    // where the three-digit padding runs out.
    for (int i = 0; i < 1000; ++i) images["https://x/" + std::to_string(10000 + i)] = std::to_string(i);
    qb::writeImageFolder(tmp.str() + "/img", images);
    EXPECT_TRUE(fs::exists(tmp / "img/999.bin"));
    EXPECT_TRUE(fs::exists(tmp / "img/1000.bin"));
    EXPECT_EQ(qb::readImageFolder(tmp.str() + "/img"), images);
}

TEST(ImageFolder, RewriteReplacesEverything) {
    qbtest::TempDir tmp;
    const std::string folder = (tmp / "images").string();
    qb::writeImageFolder(folder, {{"u1", "1"}, {"u2", "2"}, {"u3", "3"}});
    // No index entry names this file, so a rewrite that removed only the images it knew of would
    // leave it behind.
    qbtest::writeAll(tmp / "images/stray.txt", "left over");
    qb::writeImageFolder(folder, {{"z", "new"}});
    EXPECT_EQ(names(folder), (std::vector<std::string>{"001.bin", "index.json"}));
    EXPECT_EQ(qb::readImageFolder(folder), (qb::ImageMap{{"z", "new"}}));
    EXPECT_EQ(names(tmp.path()), (std::vector<std::string>{"images"}));

    // A trailing slash must mean the same folder: the content is replaced in place and the parent
    // still holds one entry.
    qb::writeImageFolder(folder + "/", {{"y", "again"}});
    EXPECT_EQ(qb::readImageFolder(folder), (qb::ImageMap{{"y", "again"}}));
    EXPECT_EQ(names(tmp.path()), (std::vector<std::string>{"images"}));
}

TEST(ImageFolder, EmptyMapLeavesNoFolder) {
    qbtest::TempDir tmp;
    const std::string folder = (tmp / "images").string();
    qb::writeImageFolder(folder, {});
    EXPECT_FALSE(fs::exists(folder));
    qb::writeImageFolder(folder, {{"a", "1"}});
    // An empty map removes a folder that exists, while the call before the folder existed created
    // none. Reading the absent folder then gives an empty map, not an exception.
    qb::writeImageFolder(folder, {});
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(qb::readImageFolder(folder).empty());
}

TEST(ImageFolder, UnsafeOrBrokenIndexEntriesAreSkipped) {
    qbtest::TempDir tmp;
    const fs::path dir = tmp / "images";
    qbtest::writeAll(dir / "001.bin", "good");
    // The targets of "dots", "parent" and "slash" all exist, so those entries are skipped for the
    // form of their names and not because a file is missing. Even a harmless name is refused when
    // it contains two dots in a row.
    qbtest::writeAll(dir / "a..b", "dots");
    qbtest::writeAll(tmp / "secret", "outside");
    qbtest::writeAll(dir / "sub/x.bin", "nested");
    qbtest::writeAll(dir / "index.json", R"({
      "ok": "001.bin",
      "parent": "../secret",
      "dots": "a..b",
      "slash": "sub/x.bin",
      "backslash": "sub\\x.bin",
      "number": 5,
      "missing": "404.bin",
      "folder": "sub",
      "empty": ""
    })");
    EXPECT_EQ(qb::readImageFolder(dir.string()), (qb::ImageMap{{"ok", "good"}}));

    // Valid JSON that is not an object counts the same as text that does not parse: no images,
    // although 001.bin is still there.
    qbtest::writeAll(dir / "index.json", R"(["001.bin"])");
    EXPECT_TRUE(qb::readImageFolder(dir.string()).empty());
    qbtest::writeAll(dir / "index.json", "{broken");
    EXPECT_TRUE(qb::readImageFolder(dir.string()).empty());
}

TEST(ImageFolder, FailedWriteKeepsTheOldImages) {
    qbtest::TempDir tmp;
    const std::string folder = (tmp / "images").string();
    const qb::ImageMap old{{"a", "old a"}, {"b", "old b"}};
    qb::writeImageFolder(folder, old);
    // The limit below is lowered for good, soft and hard, so it is confined to a child process.
    // Each return code names the step that went wrong, since the parent sees only that number.
    const int rc = qbtest::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes leave room for the image "small" but not for the one of 100000 bytes, so the
        // write fails part way. With SIGXFSZ ignored the oversized write returns an error instead
        // of killing the child.
        const rlimit lim{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 10;
        try {
            qb::writeImageFolder(folder, {{"a", "small"}, {"b", std::string(100000, 'x')}});
            return 11;
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) != "Could not write an image file in " + folder) return 12;
        }
        if (qb::readImageFolder(folder) != old) return 13;
        // The half-written new images must be gone from the parent too, not only kept out of the
        // old folder.
        if (names(tmp.path()) != std::vector<std::string>{"images"}) return 14;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(ImageFolder, InvalidUtf8FolderFailsBeforeAnythingIsRemoved) {
    qbtest::TempDir tmp;
    EXPECT_THROW(qb::writeImageFolder(tmp.str() + "/im\xFFg", {{"a", "1"}}), fs::filesystem_error);
    // The empty map, which would otherwise only remove a folder, must reject the name as well.
    EXPECT_THROW(qb::writeImageFolder(tmp.str() + "/im\xFFg", {}), fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(ImageFolder, InvalidUtf8UrlDoesNotFailTheWrite) {
    qbtest::TempDir tmp;
    const std::string folder = (tmp / "images").string();
    ASSERT_NO_THROW(qb::writeImageFolder(folder, {{"https://x/\xFF.png", "img"}}));
    // The bad byte comes back as U+FFFD, three bytes in UTF-8, so the key read differs from the
    // key written.
    EXPECT_EQ(qb::readImageFolder(folder), (qb::ImageMap{{"https://x/\xEF\xBF\xBD.png", "img"}}));
}

TEST(ImageFolder, LeftoversOfAKilledWriterAreRemovedByTheNextWrite) {
    qbtest::TempDir tmp;
    const std::string folder = (tmp / "images").string();
    // Siblings named after the folder with ".new-" or ".old-" are cleared by the next write.
    // "images-other" shares only the first letters and must survive, as must the unrelated
    // entry.json.
    qbtest::writeAll(tmp / "images.new-dead/001.bin", std::string(1000, 'x'));
    qbtest::writeAll(tmp / "images.old-dead/001.bin", "old");
    qbtest::writeAll(tmp / "images-other/keep.bin", "keep");
    qbtest::writeAll(tmp / "entry.json", "{}");
    qb::writeImageFolder(folder, {{"a", "1"}});
    EXPECT_EQ(names(tmp.path()), (std::vector<std::string>{"entry.json", "images", "images-other"}));
    EXPECT_EQ(qb::readImageFolder(folder), (qb::ImageMap{{"a", "1"}}));
}

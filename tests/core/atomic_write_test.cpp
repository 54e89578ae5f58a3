#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "core/helpers.h"
#include "support/child_process.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Names in the folder other than the given ones (left-over temporary files).
std::vector<std::string> strayFiles(const fs::path& dir, const std::vector<std::string>& expected) {
    std::vector<std::string> stray;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
    }
    return stray;
}

std::string pattern(char seed, size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i % 7));
    return s;
}

// A socket file at the path, left behind by a closed listener.
bool makeSocketFile(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

mode_t currentUmask() {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

}  // namespace

TEST(WriteFileAtomic, WritesReplacesAndCreatesFolders) {
    qbtest::TempDir tmp;
    const std::string path = (tmp / "a/b/settings.json").string();
    ASSERT_TRUE(qb::writeFileAtomic(path, "first"));
    EXPECT_EQ(qbtest::readAll(path), "first");
    ASSERT_TRUE(qb::writeFileAtomic(path, "second, longer"));
    EXPECT_EQ(qbtest::readAll(path), "second, longer");
    ASSERT_TRUE(qb::writeFileAtomic(path, ""));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    const std::string binary("\x00\xFF\r\n\x00", 5);
    ASSERT_TRUE(qb::writeFileAtomic(path, binary));
    EXPECT_EQ(qbtest::readAll(path), binary);
    EXPECT_TRUE(strayFiles(tmp / "a/b", {"settings.json"}).empty());
}

TEST(WriteFileAtomic, RelativePathWithoutFolder) {
    qbtest::TempDir tmp;
    const auto old = fs::current_path();
    fs::current_path(tmp.path());
    const bool ok = qb::writeFileAtomic("plain.txt", "here");
    fs::current_path(old);
    EXPECT_TRUE(ok);
    EXPECT_EQ(qbtest::readAll(tmp / "plain.txt"), "here");
}

TEST(WriteFileAtomic, FailuresReturnFalseKeepTargetAndLeaveNoTemporary) {
    qbtest::TempDir tmp;
    // The parent is a regular file.
    qbtest::writeAll(tmp / "blocker", "keep");
    EXPECT_FALSE(qb::writeFileAtomic((tmp / "blocker/x.json").string(), "data"));
    EXPECT_FALSE(qb::writeFileAtomic((tmp / "blocker/deeper/x.json").string(), "data"));
    EXPECT_EQ(qbtest::readAll(tmp / "blocker"), "keep");

    // The target is a folder with content: the rename cannot replace it, and it must not be deleted.
    qbtest::writeAll(tmp / "target/inner.txt", "inside");
    EXPECT_FALSE(qb::writeFileAtomic((tmp / "target").string(), "data"));
    EXPECT_TRUE(fs::is_directory(tmp / "target"));
    EXPECT_EQ(qbtest::readAll(tmp / "target/inner.txt"), "inside");

    // An empty folder as the target is not replaced either.
    fs::create_directory(tmp / "emptydir");
    EXPECT_FALSE(qb::writeFileAtomic((tmp / "emptydir").string(), "data"));
    EXPECT_TRUE(fs::is_directory(tmp / "emptydir"));

    EXPECT_TRUE(strayFiles(tmp.path(), {"blocker", "target", "emptydir"}).empty());
}

TEST(WriteFileAtomic, FullDiskKeepsTheOldContent) {
    // A file-size limit makes the write fail part-way, as a full disk would.
    qbtest::TempDir tmp;
    const fs::path target = tmp / "devices.json";
    qbtest::writeAll(target, "old content");
    const int rc = qbtest::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 10;
        if (qb::writeFileAtomic(target.string(), pattern('a', 100000))) return 11;
        if (qbtest::readAll(target) != "old content") return 12;
        if (!strayFiles(tmp.path(), {"devices.json"}).empty()) return 13;
        // A write that fits still succeeds under the same limit.
        if (!qb::writeFileAtomic(target.string(), "new")) return 14;
        if (qbtest::readAll(target) != "new") return 15;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(WriteFileAtomic, OwnerOnlyFilesAreNotReadableByOthers) {
    qbtest::TempDir tmp;
    const fs::path path = tmp / "devices.json";
    qbtest::writeAll(path, "old");
    fs::permissions(path, fs::perms(0644));
    ASSERT_TRUE(qb::writeFileAtomic(path.string(), "secret", qb::FileMode::OwnerOnly));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u & ~currentUmask());
    EXPECT_EQ(qbtest::readAll(path), "secret");

    const fs::path plain = tmp / "settings.json";
    ASSERT_TRUE(qb::writeFileAtomic(plain.string(), "{}"));
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~currentUmask());
}

TEST(WriteFileAtomic, KilledWriterLeavesOldOrNewContentNeverABrokenOne) {
    qbtest::TempDir tmp;
    const fs::path target = tmp / "library.json";
    const std::string a = pattern('A', 300000), b = pattern('a', 200000);
    ASSERT_TRUE(qb::writeFileAtomic(target.string(), a));
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayUs(0, 8000);
    for (int round = 0; round < 30; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;) {
                qb::writeFileAtomic(target.string(), b);
                qb::writeFileAtomic(target.string(), a);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string now = qbtest::readAll(target);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": broken file of " << now.size() << " bytes";
    }
}

TEST(WriteFileAtomic, ConcurrentWritersOfOnePathNeverCorruptIt) {
    qbtest::TempDir tmp;
    const std::string path = (tmp / "settings.json").string();
    const std::string a = pattern('A', 65536), b = pattern('a', 40000);
    ASSERT_TRUE(qb::writeFileAtomic(path, a));
    std::atomic<int> failures{0}, broken{0};
    std::atomic<bool> done{false};
    auto writer = [&](const std::string& content) {
        for (int i = 0; i < 150; ++i)
            if (!qb::writeFileAtomic(path, content)) ++failures;
    };
    std::thread reader([&] {
        while (!done) {
            bool ok = false;
            const std::string now = qb::readFile(path, &ok);
            if (!ok || (now != a && now != b)) ++broken;
        }
    });
    std::thread w1(writer, a), w2(writer, b);
    w1.join();
    w2.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(broken, 0);
    const std::string last = qbtest::readAll(path);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_TRUE(strayFiles(tmp.path(), {"settings.json"}).empty());
}

// A link is followed: its target gets the bytes and the link stays, also when the target is
// still missing or is named relative to the link's folder.
TEST(WriteFileAtomic, WritesThroughSymbolicLinks) {
    qbtest::TempDir tmp;
    fs::create_directories(tmp / "books");
    qbtest::writeAll(tmp / "books/story.epub", "old");
    struct Case {
        std::string link;
        fs::path linkTarget;  // as written in the link
        fs::path written;     // where the bytes land
    };
    const Case cases[] = {
        {"absolute", tmp / "books/story.epub", tmp / "books/story.epub"},
        {"relative", "books/story.epub", tmp / "books/story.epub"},
        {"dangling", tmp / "books/new.epub", tmp / "books/new.epub"},
        {"into a missing folder", "later/new.epub", tmp / "later/new.epub"},
        {"chained", "absolute", tmp / "books/story.epub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(c.linkTarget, tmp / c.link);
        qb::WriteFailure failure = qb::WriteFailure::failed;
        ASSERT_TRUE(qb::writeFileAtomic((tmp / c.link).string(), "through " + c.link, qb::FileMode::Default, &failure));
        EXPECT_EQ(failure, qb::WriteFailure::none);
        EXPECT_TRUE(fs::is_symlink(tmp / c.link));
        EXPECT_EQ(fs::read_symlink(tmp / c.link), c.linkTarget);
        EXPECT_EQ(qbtest::readAll(c.written), "through " + c.link);
        EXPECT_TRUE(strayFiles(c.written.parent_path(), {c.written.filename().string(), "story.epub", "new.epub"})
                        .empty());
    }
}

// A device, a pipe, a socket or a folder at the path is refused before anything is written:
// it stays what it was, and no temporary file is made beside it.
TEST(WriteFileAtomic, RefusesWhatIsNoRegularFile) {
    qbtest::TempDir tmp;
    qbtest::StuckFifo fifo(tmp / "pipe.epub");
    ASSERT_TRUE(makeSocketFile(tmp / "socket.epub"));
    fs::create_directories(tmp / "folder.epub");
    fs::create_symlink("loop.epub", tmp / "loop.epub");
    fs::create_symlink(tmp / "pipe.epub", tmp / "to-pipe.epub");
    std::vector<std::pair<std::string, fs::file_type>> cases = {
        {"pipe.epub", fs::file_type::fifo},     {"socket.epub", fs::file_type::socket},
        {"folder.epub", fs::file_type::directory}, {"loop.epub", fs::file_type::symlink},
        {"to-pipe.epub", fs::file_type::symlink},
    };
    // A copy of /dev/full: every write to it fails, as a full disk.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod((tmp / "full.epub").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
        cases.push_back({"full.epub", fs::file_type::character});
    }
    std::vector<std::string> names;
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        names.push_back(name);
        qb::WriteFailure failure = qb::WriteFailure::none;
        EXPECT_FALSE(qb::writeFileAtomic((tmp / name).string(), "book", qb::FileMode::Default, &failure));
        EXPECT_EQ(failure, qb::WriteFailure::notRegular);
        EXPECT_EQ(fs::symlink_status(tmp / name).type(), type);
    }
    EXPECT_EQ(strayFiles(tmp.path(), names), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(tmp / "folder.epub"));
    EXPECT_FALSE(fifo.readerWaited());
    if (!root) GTEST_SKIP() << "SKIPPED LOUDLY: the device node case needs root";
}

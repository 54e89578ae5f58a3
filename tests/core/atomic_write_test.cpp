#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "core/helpers.h"
#include "support/child_process.h"
#include "support/ordinary_user.h"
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

std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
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
    struct Case {
        std::string name;
        fs::file_type type;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"pipe.epub", fs::file_type::fifo, "it is a pipe"},
        {"socket.epub", fs::file_type::socket, "it is a socket"},
        {"folder.epub", fs::file_type::directory, "it is a folder"},
        {"loop.epub", fs::file_type::symlink, "too many levels of symbolic links"},
        {"to-pipe.epub", fs::file_type::symlink, "it is a pipe"},
    };
    // A copy of /dev/full: every write to it fails, as a full disk.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod((tmp / "full.epub").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
        cases.push_back({"full.epub", fs::file_type::character, "it is a device"});
    }
    std::vector<std::string> names;
    for (const auto& [name, type, reason] : cases) {
        SCOPED_TRACE(name);
        names.push_back(name);
        qb::WriteFailure failure = qb::WriteFailure::none;
        std::string why;
        EXPECT_FALSE(qb::writeFileAtomic((tmp / name).string(), "book", qb::FileMode::Default, &failure, &why));
        EXPECT_EQ(failure, qb::WriteFailure::notRegular);
        EXPECT_EQ(why, reason);
        EXPECT_EQ(fs::symlink_status(tmp / name).type(), type);
    }
    EXPECT_EQ(strayFiles(tmp.path(), names), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(tmp / "folder.epub"));
    EXPECT_FALSE(fifo.readerWaited());
    if (!root) GTEST_SKIP() << "SKIPPED LOUDLY: the device node case needs root";
}

// A replaced file keeps its permission bits, a new one gets the usual mode, and a file or
// folder its user may not write is refused with the reason and left as it was. Run as an
// ordinary user, whom permissions stop (root may write anything).
TEST(WriteFileAtomic, KeepsPermissionsAndRefusesWhatTheUserMayNotWrite) {
    qbtest::TempDir tmp(qbtest::ordinaryUserTempBase());
    struct Case {
        std::string name;  // "" for a new file
        mode_t before;
        qb::FileMode mode;
        std::string reason;  // "" when written
        mode_t after;
    };
    const mode_t usual = 0666 & ~currentUmask();
    const std::vector<Case> cases = {
        {"private.epub", 0600, qb::FileMode::Default, "", 0600},
        {"group.epub", 0640, qb::FileMode::Default, "", 0640},
        {"everyone.epub", 0666, qb::FileMode::Default, "", 0666},  // the umask does not narrow a kept mode
        {"shared-secret.json", 0664, qb::FileMode::OwnerOnly, "", 0600},
        {"read-only.epub", 0444, qb::FileMode::Default, "permission denied", 0444},
        {"owner-reads.epub", 0400, qb::FileMode::Default, "permission denied", 0400},
        {"locked/in-folder.epub", 0644, qb::FileMode::Default, "permission denied", 0644},
        {"locked/new.epub", 0, qb::FileMode::Default, "permission denied", 0},
        {"new.epub", 0, qb::FileMode::Default, "", usual},
    };
    fs::create_directories(tmp / "locked");
    for (const Case& c : cases) {
        if (c.before == 0) continue;
        qbtest::writeAll(tmp / c.name, "old");
        fs::permissions(tmp / c.name, fs::perms(c.before));
        qbtest::giveToOrdinaryUser(tmp / c.name);
    }
    fs::permissions(tmp / "locked", fs::perms(0555));
    qbtest::giveToOrdinaryUser(tmp / "locked");
    qbtest::giveToOrdinaryUser(tmp.path());

    const std::string problems = qbtest::runAsOrdinaryUser([&] {
        std::string found;
        for (const Case& c : cases) {
            const fs::path path = tmp / c.name;
            qb::WriteFailure failure = qb::WriteFailure::none;
            std::string reason;
            const bool ok = qb::writeFileAtomic(path.string(), "new", c.mode, &failure, &reason);
            const std::string now = fs::exists(path) ? qbtest::readAll(path) : "(none)";
            struct stat st {};
            const mode_t mode = ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
            const std::string expected = c.reason.empty() ? "new" : c.before ? "old" : "(none)";
            if (ok != c.reason.empty() || reason != c.reason || now != expected || mode != c.after)
                found += c.name + ": written " + std::to_string(ok) + ", reason \"" + reason + "\", holds " + now +
                         ", mode " + octal(mode) + " (" + octal(c.after) + " expected)\n";
        }
        for (const auto& stray : strayFiles(tmp.path(), {"locked", "private.epub", "group.epub", "everyone.epub",
                                                         "shared-secret.json", "read-only.epub", "owner-reads.epub",
                                                         "new.epub"}))
            found += "left behind: " + stray + "\n";
        return found;
    });
    EXPECT_EQ(problems, "");

    if (::geteuid() != 0) return;
    // Root may replace a read-only file; it stays read-only.
    ASSERT_TRUE(qb::writeFileAtomic((tmp / "read-only.epub").string(), "by root"));
    EXPECT_EQ(qbtest::readAll(tmp / "read-only.epub"), "by root");
    EXPECT_EQ(fs::status(tmp / "read-only.epub").permissions(), fs::perms(0444));
}

// A path naming one of the process's descriptors is written through that descriptor:
// appended where it was opened to append, into a pipe, never renamed over; the file behind
// it stays the same file.
TEST(WriteFileAtomic, WritesThroughTheProcessDescriptors) {
    qbtest::TempDir tmp;
    struct Case {
        std::string label;
        int flags;         // how the log file is opened
        std::string name;  // with %d for the descriptor
        std::string after;
    };
    const Case cases[] = {
        {"appending, through /dev/fd", O_WRONLY | O_APPEND, "/dev/fd/%d", "earlier line\nbook"},
        {"appending, through /proc/self/fd", O_WRONLY | O_APPEND, "/proc/self/fd/%d", "earlier line\nbook"},
        {"truncated, through /dev/fd", O_WRONLY | O_TRUNC, "/dev/fd/%d", "book"},
        {"appending, through a link to /dev/fd", O_WRONLY | O_APPEND, "link", "earlier line\nbook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path log = tmp / "log.txt";
        qbtest::writeAll(log, "earlier line\n");
        const int fd = ::open(log.c_str(), c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string path = "/dev/fd/" + std::to_string(fd);
        if (c.name == "link") {
            fs::create_symlink(path, tmp / "link");
            path = (tmp / "link").string();
        } else {
            path = c.name.substr(0, c.name.size() - 2) + std::to_string(fd);
        }
        struct stat before {};
        ASSERT_EQ(::stat(log.c_str(), &before), 0);
        std::string reason = "unset";
        EXPECT_TRUE(qb::writeFileAtomic(path, "book", qb::FileMode::Default, nullptr, &reason)) << reason;
        ::close(fd);
        struct stat after {};
        ASSERT_EQ(::stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(qbtest::readAll(log), c.after);
        EXPECT_EQ(strayFiles(tmp.path(), {"log.txt", "link"}), std::vector<std::string>{});
        fs::remove(tmp / "link");
    }

    // Into a pipe: the reader gets the bytes.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_TRUE(qb::writeFileAtomic("/dev/fd/" + std::to_string(ends[1]), "through the pipe"));
    ::close(ends[1]);
    char buffer[64];
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe");

    // A descriptor that is not open: refused with the reason, and nothing is made anywhere.
    const int closed = ::dup(0);
    ASSERT_GE(closed, 0);
    ::close(closed);
    qb::WriteFailure failure = qb::WriteFailure::none;
    std::string reason;
    EXPECT_FALSE(qb::writeFileAtomic("/dev/fd/" + std::to_string(closed), "book", qb::FileMode::Default, &failure,
                                     &reason));
    EXPECT_EQ(failure, qb::WriteFailure::failed);
    EXPECT_EQ(reason, "bad file descriptor");
}

// A stream is never waited on in a blocking call: a FIFO without a reader and a pipe or socket
// without room go to the caller's wait, which may stop the write; written counts what went
// out. A replaced file is stopped just before it takes the target's place.
TEST(WriteFileOrStream, WaitsThroughItsCallerWhoMayStopIt) {
    qbtest::TempDir tmp;
    const std::string book = pattern('a', 4 << 20);
    std::vector<std::pair<int, int>> waits;  // (descriptor, time limit) of each wait asked for
    qb::StreamWaits stop;
    stop.wait = [&](int fd, int timeoutMs) {
        waits.emplace_back(fd, timeoutMs);
        return false;
    };
    stop.stopped = [] { return true; };

    qbtest::writeAll(tmp / "old.epub", "old");
    qb::StreamWrite result = qb::writeFileOrStream((tmp / "old.epub").string(), book, stop);
    EXPECT_EQ(result.failure, qb::WriteFailure::stopped);
    EXPECT_EQ(result.written, 0u);
    EXPECT_EQ(qbtest::readAll(tmp / "old.epub"), "old");
    EXPECT_EQ(strayFiles(tmp.path(), {"old.epub"}), std::vector<std::string>{});

    ASSERT_EQ(::mkfifo((tmp / "pipe.epub").c_str(), 0600), 0);
    result = qb::writeFileOrStream((tmp / "pipe.epub").string(), book, stop);
    EXPECT_EQ(result.failure, qb::WriteFailure::stopped);
    EXPECT_EQ(result.written, 0u);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].first, -1) << "a FIFO without a reader is looked at again after a while";
    EXPECT_GT(waits[0].second, 0);

    struct Case {
        const char* name;
        bool socket;
    };
    for (const Case c : {Case{"a pipe", false}, Case{"a socket", true}}) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(c.socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC), 0);
        const std::string path = "/dev/fd/" + std::to_string(ends[1]);
        // Nobody reads: the write stops in its first wait, after what the stream took.
        waits.clear();
        result = qb::writeFileOrStream(path, book, stop);
        EXPECT_EQ(result.failure, qb::WriteFailure::stopped);
        EXPECT_GT(result.written, 0u);
        EXPECT_LT(result.written, book.size());
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_GE(waits[0].first, 0);
        EXPECT_EQ(waits[0].second, -1);
        EXPECT_EQ(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0) << "the descriptor stays as it was";
        const std::string taken = book.substr(0, static_cast<std::size_t>(result.written));
        // A wait that takes what is there lets the rest go out.
        std::string received;
        qb::StreamWaits drain;
        drain.wait = [&](int, int) {
            char buffer[65536];
            const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
            return n > 0;
        };
        const std::string rest = pattern('A', 200000);
        result = qb::writeFileOrStream(path, rest, drain);
        EXPECT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(result.written, rest.size());
        ::close(ends[1]);
        char buffer[65536];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
        ::close(ends[0]);
        EXPECT_TRUE(received == taken + rest) << received.size() << " bytes";
    }
}

/*
 * Checks sending a file to a folder on a mounted drive, with a temporary directory in the role of
 * the drive. Most tests call the transport directly and then compare the result, the progress
 * reports and the exact list of files left behind. Full and read-only drives are small tmpfs
 * mounts made in a child process, which passes its findings back as text. The last test runs the
 * program itself in the background and stops or kills it in the middle of a write, to see which
 * temporary files a later send removes.
 */
#include "net/folder_transport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <optional>
#include <thread>

#include "support/temp_dir.h"

using namespace qb;
using qb::net::detail::FolderTransport;
namespace fs = std::filesystem;

namespace {

OutputFile fileOf(const std::string& name, std::string data) {
    OutputFile f;
    f.fileName = name;
    f.data = std::move(data);
    return f;
}

// The pattern repeats every 256 bytes, and two seeds such as 1 and 2 differ at every position.
// That is how a file mixed from two sends can be told from either one.
std::string bytes(std::size_t n, int seed = 1) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return s;
}

DeviceProfile driveProfile(const std::string& root, const std::string& folder) {
    DeviceProfile p;
    p.method = TransportMethod::folder;
    // For this method the host field holds the root of the drive, and targetFolder is a path below
    // it.
    p.host = root;
    p.targetFolder = folder;
    return p;
}

// Every file below root, as paths relative to it.
std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no fixed order, so the list is sorted before tests compare it. It
    // includes temporary files as well, so an exact match also proves that none was left behind.
    std::sort(out.begin(), out.end());
    return out;
}

void expectError(const TransferResult& r, int kind, const std::string& message) {
    EXPECT_FALSE(r.ok);
    // Ends this helper before the empty optional is read; the test that called it goes on.
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, kind);
    EXPECT_EQ(r.error->message, message);
}

// Runs fn in a child process with a mount namespace of its own and returns what it wrote,
// or nothing when no namespace could be made (not root, no unshare).
std::optional<std::string> inMountNamespace(const std::function<std::string()>& fn) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        // The leading byte 01 marks "could not run". It stays in place unless fn returns, and the
        // parent turns it into an empty result.
        std::string out = "\x01no namespace";
        // A namespace of its own is not enough, since mounts can still spread to the parent
        // through shared propagation. Making the whole tree private first keeps them in the child,
        // and they go away when it ends.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            // An exception must not leave this block, or the forked copy of the test runner would
            // carry on with the remaining tests.
            try {
                out = fn();
            } catch (const std::exception& e) {
                out = std::string("exception: ") + e.what();
            }
        }
        (void)::write(pipefd[1], out.data(), out.size());
        ::close(pipefd[1]);
        ::_exit(0);
    }
    ::close(pipefd[1]);
    // Reads to the end of the pipe before waiting for the child. The other way round, a child with
    // more output than the pipe holds would block in write while the parent waits for it.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This also catches a fn that returned the marker itself because its own mount failed.
    if (out.rfind("\x01", 0) == 0) return std::nullopt;
    return out;
}

// Puts the result and the files on the drive into one line that can go through a pipe, for example
// "6|The write failed. The drive can be full.|file:Books/a.epub=3". A failed result has to carry
// an error, as it is read without a check.
std::string describe(const TransferResult& r, const fs::path& root) {
    std::string s = r.ok ? "ok" : std::to_string(r.error->kind) + "|" + r.error->message;
    for (const auto& f : filesBelow(root)) s += "|file:" + f + "=" + std::to_string(fs::file_size(root / f));
    return s;
}

// Gives each test an empty drive and an empty report list. The list is not cleared between two
// sends in one test, so reports have to be counted after the first.
class FolderTransportTest : public ::testing::Test {
protected:
    TransferResult send(const OutputFile& file, const std::string& folder = "/Books/Quillbeam/",
                        const CancelFlag* cancel = nullptr) {
        return FolderTransport::instance().send(driveProfile(drive.str(), folder), file,
                                                [this](const TransferProgress& p) { reports.push_back(p); }, cancel);
    }
    qbtest::TempDir drive;
    std::vector<TransferProgress> reports;
};

}  // namespace

TEST_F(FolderTransportTest, WritesInChunksAndReportsEachOne) {
    // 65537 bytes is one full chunk of 65536 and a single byte more, which makes the loop run a
    // second, short round.
    const auto file = fileOf("caf\xC3\xA9 book.epub", bytes(65537));
    const auto r = send(file);
    ASSERT_TRUE(r.ok) << r.error->message;
    // The path is given as seen from the drive root, not as a path on this computer.
    EXPECT_EQ(r.remotePath, "/Books/Quillbeam/caf\xC3\xA9 book.epub");
    EXPECT_EQ(qbtest::readAll(drive.path() / "Books" / "Quillbeam" / file.fileName), file.data);
    EXPECT_EQ(filesBelow(drive.path()), std::vector<std::string>{"Books/Quillbeam/caf\xC3\xA9 book.epub"});

    // Connecting, the start of writing, one report for each of the two chunks, verifying and
    // complete.
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports[0].phase, TransferPhase::connecting);
    EXPECT_EQ(reports[0].message, "Opening the folder " + drive.str());
    EXPECT_EQ(reports[1].message, "Writing caf\xC3\xA9 book.epub");
    EXPECT_EQ(reports[1].total, 65537u);
    EXPECT_EQ(reports[2].done, 65536u);
    EXPECT_DOUBLE_EQ(reports[2].fraction, 65536.0 / 65537.0);
    EXPECT_EQ(reports[3].done, 65537u);
    EXPECT_DOUBLE_EQ(reports[3].fraction, 1.0);
    EXPECT_EQ(reports[4].phase, TransferPhase::verifying);
    EXPECT_EQ(reports[4].message, "Checking the file size");
    EXPECT_EQ(reports[5].phase, TransferPhase::complete);
}

TEST_F(FolderTransportTest, EmptyFileAndReplacement) {
    auto r = send(fileOf("a.epub", ""), "");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.remotePath, "/a.epub");
    EXPECT_EQ(fs::file_size(drive.path() / "a.epub"), 0u);
    // No chunk is written for an empty file, so there is no chunk report, and the total of 0 must
    // not upset the progress value.
    ASSERT_EQ(reports.size(), 4u);  // connecting, writing, verifying, complete
    EXPECT_EQ(reports[2].done, 0u);
    EXPECT_EQ(reports[2].total, 0u);

    qbtest::writeAll(drive.path() / "x" / "b.epub", "an old and longer file");
    // The ".." is dropped, so the file lands in /x on the drive and not beside it. The old content
    // is longer than the new, which shows that no tail of it stays.
    r = send(fileOf("b.epub", "new"), "../x");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.remotePath, "/x/b.epub");
    EXPECT_EQ(qbtest::readAll(drive.path() / "x" / "b.epub"), "new");
    EXPECT_EQ(filesBelow(drive.path()), (std::vector<std::string>{"a.epub", "x/b.epub"}));
}

TEST_F(FolderTransportTest, RefusedBeforeWriting) {
    // A folder now stands where the file should go. The send has to refuse it and neither replace
    // it nor write into it.
    fs::create_directories(drive.path() / "Books" / "Quillbeam" / "a.epub");
    expectError(send(fileOf("a.epub", "x")), 6, "A folder has the same name as the file in the target path.");
    // A backslash is refused like a slash, so a file name cannot choose another folder.
    for (const std::string name : {"", "a/b.epub", "a\\b.epub"})
        expectError(send(fileOf(name, "x")), 6, "The file name is empty or contains a slash.");
    EXPECT_TRUE(filesBelow(drive.path()).empty());

    // A root that does not exist is reported and not created. Otherwise an unplugged drive would
    // lead to a copy on the local disk under the mount point.
    const auto missing = FolderTransport::instance().send(driveProfile((drive.path() / "nope").string(), "/"),
                                                          fileOf("a.epub", "x"), {}, nullptr);
    expectError(missing, 1,
                "The folder " + (drive.path() / "nope").string() +
                    " does not exist. Connect the reader in USB Drive mode and check the mount point.");
    expectError(FolderTransport::instance().send(driveProfile("", "/"), fileOf("a.epub", "x"), {}, nullptr), 1,
                "No folder is set for this device. Enter the drive root (for example /media/USER/READER) in the host "
                "field.");
}

TEST_F(FolderTransportTest, CancelLeavesNoPartFileAndKeepsTheOldFile) {
    qbtest::writeAll(drive.path() / "Books" / "Quillbeam" / "a.epub", "old");
    // Set before the send starts, so the transfer has to notice it without a first chunk being
    // written over the old file.
    CancelFlag already{true};
    expectError(send(fileOf("a.epub", bytes(10)), "/Books/Quillbeam/", &already), 5, "The transfer was cancelled.");
    EXPECT_EQ(filesBelow(drive.path()), std::vector<std::string>{"Books/Quillbeam/a.epub"});

    CancelFlag later{false};
    const auto r = FolderTransport::instance().send(
        driveProfile(drive.str(), "/Books/Quillbeam/"), fileOf("a.epub", bytes(1 << 20)),
        [&](const TransferProgress& p) {
            // Cancels from inside the progress callback, after the first chunk of 65536. With 1
            // MiB to send, 15 more chunks are due, so the transfer is stopped with a temporary
            // file in use.
            if (p.done >= 65536) later = true;
        },
        &later);
    expectError(r, 5, "The transfer was cancelled.");
    EXPECT_EQ(filesBelow(drive.path()), std::vector<std::string>{"Books/Quillbeam/a.epub"});
    // The old content is still there because the new data does not go under the final name before
    // it is complete.
    EXPECT_EQ(qbtest::readAll(drive.path() / "Books" / "Quillbeam" / "a.epub"), "old");
}

TEST_F(FolderTransportTest, TwoSendsOfOneNameDoNotMix) {
    // 6 MiB each gives the two threads time to overlap, and the different seeds make their data
    // distinct.
    const auto first = fileOf("same.epub", bytes(6 << 20, 1));
    const auto second = fileOf("same.epub", bytes(6 << 20, 2));
    TransferResult r1, r2;
    std::thread a([&] { r1 = FolderTransport::instance().send(driveProfile(drive.str(), "/B/"), first, {}, nullptr); });
    std::thread b([&] { r2 = FolderTransport::instance().send(driveProfile(drive.str(), "/B/"), second, {}, nullptr); });
    a.join();
    b.join();
    EXPECT_TRUE(r1.ok);
    EXPECT_TRUE(r2.ok);
    const std::string stored = qbtest::readAll(drive.path() / "B" / "same.epub");
    // Either send may finish last, so both contents are accepted, but the file has to equal one of
    // them from start to end.
    EXPECT_TRUE(stored == first.data || stored == second.data) << "the stored file mixes two sends";
    EXPECT_EQ(filesBelow(drive.path()), std::vector<std::string>{"B/same.epub"});
}

TEST_F(FolderTransportTest, FullDriveFailsAndKeepsTheOldFile) {
    const fs::path mountPoint = drive.path() / "reader";
    fs::create_directories(mountPoint);
    // Runs in a child process, where a failed assertion would not reach this test. So the lambda
    // returns text, and the comparison happens in the parent.
    const auto out = inMountNamespace([&] {
        // The file of 1 MiB cannot fit into 256 KiB, so the write has to fail partway.
        if (::mount("qbtest", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) return std::string("\x01");
        qbtest::writeAll(mountPoint / "Books" / "a.epub", "old");
        const auto r = FolderTransport::instance().send(driveProfile(mountPoint.string(), "/Books/"),
                                                        fileOf("a.epub", bytes(1 << 20)), {}, nullptr);
        return describe(r, mountPoint) + "|old=" + qbtest::readAll(mountPoint / "Books" / "a.epub");
    });
    if (!out || *out == "\x01") GTEST_SKIP() << "SKIPPED LOUDLY: cannot mount a small tmpfs in a mount namespace here";
    // The old 3-byte file is the only one listed, which shows that the partial data was removed
    // and the original left alone.
    EXPECT_EQ(*out, "6|The write failed. The drive can be full.|file:Books/a.epub=3|old=old");
}

TEST_F(FolderTransportTest, ReadOnlyDriveFails) {
    const fs::path mountPoint = drive.path() / "reader";
    fs::create_directories(mountPoint);
    const auto out = inMountNamespace([&] {
        if (::mount("qbtest", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) return std::string("\x01");
        // Has to happen before the remount, as nothing can be created afterwards.
        fs::create_directories(mountPoint / "Books");
        if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return std::string("\x01");
        const auto existing = FolderTransport::instance().send(driveProfile(mountPoint.string(), "/Books/"),
                                                               fileOf("a.epub", "abc"), {}, nullptr);
        // The first send finds its folder and fails on the file; this one already fails on making
        // the folder, which has a message of its own.
        const auto fresh = FolderTransport::instance().send(driveProfile(mountPoint.string(), "/New/"),
                                                            fileOf("a.epub", "abc"), {}, nullptr);
        return describe(existing, mountPoint) + "\n" + describe(fresh, mountPoint);
    });
    if (!out || *out == "\x01") GTEST_SKIP() << "SKIPPED LOUDLY: cannot mount a read-only tmpfs in a mount namespace here";
    EXPECT_EQ(*out, "6|Could not write to " + (mountPoint / "Books").string() + ". The drive can be read-only.\n" +
                        "6|Could not create the folder " + (mountPoint / "New").string() +
                        ". The drive can be read-only or full.");
}

TEST_F(FolderTransportTest, Probe) {
    // Backslashes count as separators, and the missing slashes at both ends are added, which gives
    // "/Books/Quillbeam/".
    auto p = FolderTransport::instance().probe(driveProfile(drive.str(), "Books\\Quillbeam"));
    ASSERT_TRUE(p.ok);
    EXPECT_GE(p.latencyMs, 0);
    const auto info = nlohmann::json::parse(p.info);
    EXPECT_EQ(info["folder"], drive.str());
    EXPECT_EQ(info["targetFolder"], "/Books/Quillbeam/");
    EXPECT_TRUE(info["freeBytes"].is_number_unsigned());
    // Checks the raw text because the parsed object no longer shows the order of the keys:
    // nlohmann::json sorts them.
    EXPECT_EQ(p.info.rfind("{\"folder\":", 0), 0u);
    EXPECT_FALSE(fs::exists(drive.path() / "Books"));  // the probe creates nothing

    // A failed probe still reports a time, but its info stays empty.
    p = FolderTransport::instance().probe(driveProfile("", "/"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error->kind, 1);
    EXPECT_EQ(p.info, "");
    EXPECT_GE(p.latencyMs, 0);
}

TEST(FolderTransport, Identity) {
    auto& t = FolderTransport::instance();
    EXPECT_EQ(t.methodIndex(), 3);
    EXPECT_TRUE(t.isAvailable());
    EXPECT_EQ(t.hints(), (std::vector<std::string>{"Put the reader in USB Drive mode and connect it with a cable.",
                                                   "Set the drive root (for example /media/USER/READER) as the folder "
                                                   "of this device.",
                                                   "Eject the drive before you unplug the cable."}));
}

namespace {

// The program sending a file to the drive's folder "/B/", started in the background.
pid_t startSend(const fs::path& file, const fs::path& drive) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The program's output goes to /dev/null, so that it does not mix with the test's own. The
        // caller gets the process id and has to wait for the process to end.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(QB_BINARY_PATH, QB_BINARY_PATH, "--send", file.c_str(), "--method", "folder", "--host", drive.c_str(),
                "--folder", "/B/", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

std::vector<std::string> partFiles(const fs::path& folder) {
    std::vector<std::string> out;
    // The folder does not exist until the first send makes it. With an error code this gives an
    // empty list instead of an exception.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".part") out.push_back(it->path().filename().string());
    // Callers compare these lists and pass them to set_difference, which needs sorted input.
    std::sort(out.begin(), out.end());
    return out;
}

// A send of the program stopped while its temporary file is on the drive; -1 when every try
// finished before it could be stopped.
pid_t stoppedSend(const fs::path& file, const fs::path& drive) {
    // Compares counts and not mere presence, because a file left by an earlier killed send may
    // already be there.
    const std::size_t before = partFiles(drive / "B").size();
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t pid = startSend(file, drive);
        int status = 0;
        // The loop below polls without a pause, so that the moment when the temporary file exists
        // is not missed. With WNOHANG, waitpid returns at once, and it gives the pid only when the
        // program has ended.
        bool ended = false;
        while (partFiles(drive / "B").size() == before && !ended) ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (ended) continue;
        ::kill(pid, SIGSTOP);
        // The send may have finished between the last look and the signal. So the process has to
        // be stopped and its file still present; otherwise it is killed and reaped, and the next
        // attempt starts.
        if (::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status) && partFiles(drive / "B").size() > before)
            return pid;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return -1;
}

}  // namespace

TEST_F(FolderTransportTest, SuccessfulSendRemovesTheLeftoversOfKilledSendsOfItsName) {
    const fs::path big = drive.path() / "big.epub";
    // 48 MiB keeps the program writing long enough to be caught. The source lies in the drive
    // root, outside the folder that partFiles looks at.
    qbtest::writeAll(big, bytes(48 << 20));
    const fs::path books = drive.path() / "B";

    // A killed send leaves its temporary file behind.
    const pid_t killed = stoppedSend(big, drive.path());
    ASSERT_GT(killed, 0) << "every send ended before it could be stopped";
    ::kill(killed, SIGKILL);
    int status = 0;
    ::waitpid(killed, &status, 0);
    const auto leftovers = partFiles(books);
    // SIGKILL gives the program no chance to clean up, so exactly one file has to remain.
    ASSERT_EQ(leftovers.size(), 1u);

    // A send of another name leaves it; a stopped send of the same name keeps its file.
    ASSERT_TRUE(send(fileOf("other.epub", "x"), "/B/").ok);
    EXPECT_EQ(partFiles(books), leftovers);
    // This process is left stopped, not killed: it is alive but makes no progress, so its file
    // must not be taken for a leftover.
    const pid_t running = stoppedSend(big, drive.path());
    ASSERT_GT(running, 0);
    const auto withRunning = partFiles(books);
    ASSERT_EQ(withRunning.size(), 2u);

    // A send of the name removes only the dead one; the stopped send then finishes.
    ASSERT_TRUE(send(fileOf("big.epub", "small"), "/B/").ok);
    std::vector<std::string> runningOnly;
    // Takes the dead send's file out of the list of two and leaves the name that belongs to the
    // stopped send.
    std::set_difference(withRunning.begin(), withRunning.end(), leftovers.begin(), leftovers.end(),
                        std::back_inserter(runningOnly));
    EXPECT_EQ(partFiles(books), runningOnly);
    ::kill(running, SIGCONT);
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    // Exit code 0 shows that the resumed send still had its temporary file and could complete it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(partFiles(books), std::vector<std::string>{});
    // The resumed send finished last, so its 48 MiB replace the 5 bytes of "small".
    EXPECT_EQ(fs::file_size(books / "big.epub"), 48u << 20);
}

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "core/fd_io.h"
#include "core/helpers.h"
#include "core/utf8_path.h"

namespace fs = std::filesystem;

namespace qb {

namespace {

std::atomic<unsigned> tempCounter{0};

// Creates a temporary file of its own beside the target: "<target>.tmp.<pid>.<n>".
int createTemp(const std::string& target, mode_t mode, std::string& tmpName) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".tmp.%x.%x", static_cast<unsigned>(::getpid()),
                      tempCounter.fetch_add(1, std::memory_order_relaxed));
        tmpName = target + suffix;
        int fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Makes the rename itself durable; failures here do not undo a finished write.
void syncFolderOf(const fs::path& target) {
    fs::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

// The descriptor a path names in this process's own descriptor folder (/proc/self/fd/N,
// also reached as /dev/fd/N), whether it is open or not; -1 for any other path.
int ownDescriptor(const fs::path& path) {
    const std::string name = path.filename().string();
    if (!allDigits(name) || name.size() > 9) return -1;
    std::error_code ec;
    const fs::path folder = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
    if (ec) return -1;
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"})
        if (folder == fs::canonical(own, ec) && !ec) return std::stoi(name);
    return -1;
}

// Where a write lands: symbolic links followed to the last one's target, which need not
// exist yet, or one of this process's descriptors. A loop of links is left as a link.
struct Target {
    fs::path path;
    int descriptor = -1;
};

Target resolve(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        if (const int fd = ownDescriptor(path); fd >= 0) return {path, fd};
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return {path};
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) return {path};
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return {path};
}

// What a write reports when it fails.
struct Outcome {
    WriteFailure* failure;
    std::string* reason;
    std::uint64_t* written = nullptr;  // the bytes that reached the target, when asked

    void wrote(std::uint64_t count) const {
        if (written) *written += count;
    }

    bool fail(WriteFailure why, const std::string& text) const {
        if (failure) *failure = why;
        if (reason) *reason = text;
        return false;
    }
    bool failWith(int error) const { return fail(WriteFailure::failed, errorPhrase(error)); }
    bool done() const {
        if (failure) *failure = WriteFailure::none;
        if (reason) reason->clear();
        return true;
    }

    // The system's text for the error, lower-cased where it starts a sentence.
    static std::string errorPhrase(int error) {
        std::string text = std::generic_category().message(error);
        if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
            text[0] = static_cast<char>(text[0] - 'A' + 'a');
        return text;
    }
};

// Why a file of this type is not written.
std::string notWrittenType(mode_t type) {
    if (S_ISDIR(type)) return "it is a folder";
    if (S_ISFIFO(type)) return "it is a pipe";
    if (S_ISCHR(type) || S_ISBLK(type)) return "it is a device";
    if (S_ISSOCK(type)) return "it is a socket";
    if (S_ISLNK(type)) return Outcome::errorPhrase(ELOOP);
    return "it is not a regular file";
}

// How long a named pipe without a reader is left before it is opened again.
constexpr int kReaderRetryMs = 20;

// Waits as the caller asked, or with poll() alone.
bool waitFor(const StreamWaits& waits, int fd, int timeoutMs) {
    if (waits.wait) return waits.wait(fd, timeoutMs);
    pollfd room{fd, POLLOUT, 0};
    ::poll(fd >= 0 ? &room : nullptr, fd >= 0 ? 1 : 0, timeoutMs);
    return true;
}

// Writes all bytes into a descriptor that does not block (O_NONBLOCK), waiting for room
// whenever it is full.
bool writeWaiting(int fd, const std::string& bytes, const StreamWaits& waits, const Outcome& outcome) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
            outcome.wrote(static_cast<std::uint64_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(waits, fd, -1)) return outcome.fail(WriteFailure::stopped, "stopped");
        } else if (n < 0 && errno != EINTR) {
            return outcome.failWith(errno);
        }
    }
    return outcome.done();
}

// A descriptor's O_NONBLOCK set while this lives, its flags restored after.
class NonBlocking {
public:
    explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
        if (flags_ >= 0 && !(flags_ & O_NONBLOCK)) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    }
    ~NonBlocking() {
        if (flags_ >= 0 && !(flags_ & O_NONBLOCK)) ::fcntl(fd_, F_SETFL, flags_);
    }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    int fd_;
    int flags_;
};

// Writes through a descriptor that stays open. A regular file is written at the descriptor's
// offset; a pipe, socket or device through a descriptor of its own that does not block, else
// through this one with O_NONBLOCK set for the time of the write.
bool writeDescriptor(int fd, const std::string& bytes, const StreamWaits* waits, const Outcome& outcome) {
    struct stat st {};
    if (!waits || ::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        if (!writeExactly(fd, bytes.data(), bytes.size())) return outcome.failWith(errno);
        outcome.wrote(bytes.size());
        return outcome.done();
    }
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    const int reopened = ::open(own.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (reopened < 0) {
        const NonBlocking nonBlocking(fd);
        return writeWaiting(fd, bytes, *waits, outcome);
    }
    const bool ok = writeWaiting(reopened, bytes, *waits, outcome);
    ::close(reopened);
    return ok;
}

// Writes into a pipe or character device, opened as the user named it; a pipe is waited for
// until a reader opens it.
bool writeStream(const fs::path& path, bool pipe, const std::string& bytes, const StreamWaits& waits,
                 const Outcome& outcome) {
    int fd = -1;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0) {
        if (errno == EINTR) continue;
        // A pipe without a reader refuses a writer that does not wait.
        if (!pipe || errno != ENXIO) return outcome.failWith(errno);
        if (!waitFor(waits, -1, kReaderRetryMs)) return outcome.fail(WriteFailure::stopped, "stopped");
    }
    bool ok = writeWaiting(fd, bytes, waits, outcome);
    if (::close(fd) != 0 && ok) ok = outcome.failWith(errno);
    return ok;
}

bool writeReplacing(const fs::path& target, const std::string& bytes, FileMode mode,
                    const std::function<bool()>* stopped, const Outcome& outcome) {
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return outcome.fail(WriteFailure::notRegular, notWrittenType(st.st_mode));
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return outcome.failWith(errno);
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
    }

    // A new file gets the usual mode (less the umask); a replaced one keeps its bits, which
    // are set only once the temporary file is private to the owner.
    const mode_t ownerOnly = 0600;
    mode_t perms = mode == FileMode::OwnerOnly ? ownerOnly : 0666;
    if (exists) perms = st.st_mode & (mode == FileMode::OwnerOnly ? 0700 : 0777);
    std::string tmp;
    int fd = createTemp(target.native(), exists ? ownerOnly : perms, tmp);
    if (fd < 0) return outcome.failWith(errno);

    bool ok = writeExactly(fd, bytes.data(), bytes.size()) && (!exists || ::fchmod(fd, perms) == 0 || errno == EPERM) &&
              ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && stopped && *stopped && (*stopped)()) {
        ::unlink(tmp.c_str());
        return outcome.fail(WriteFailure::stopped, "stopped");
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return outcome.failWith(error);
    }
    outcome.wrote(bytes.size());
    syncFolderOf(target);
    return outcome.done();
}

// A pipe or a character device, which writeFileOrStream writes into: *pipe tells which.
bool isStream(const fs::path& path, bool* pipe) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return false;
    *pipe = S_ISFIFO(st.st_mode);
    return true;
}

// Streams are written only when waits is given.
bool writeTo(const std::string& path, const std::string& bytes, FileMode mode, const StreamWaits* waits,
             const Outcome& outcome) {
    const Target target = resolve(detail::utf8Path(path));
    if (target.descriptor >= 0) return writeDescriptor(target.descriptor, bytes, waits, outcome);
    if (bool pipe = false; waits && isStream(target.path, &pipe))
        return writeStream(target.path, pipe, bytes, *waits, outcome);
    return writeReplacing(target.path, bytes, mode, waits ? &waits->stopped : nullptr, outcome);
}

}  // namespace

bool writeFileAtomic(const std::string& path, const std::string& bytes, FileMode mode, WriteFailure* failure,
                     std::string* reason) {
    return writeTo(path, bytes, mode, nullptr, Outcome{failure, reason});
}

std::string unwritableKind(const std::string& path) {
    const Target target = resolve(detail::utf8Path(path));
    if (bool pipe = false; target.descriptor >= 0 || isStream(target.path, &pipe)) return {};
    struct stat st {};
    if (::lstat(target.path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return notWrittenType(st.st_mode);
}

StreamWrite writeFileOrStream(const std::string& path, const std::string& bytes, const StreamWaits& waits) {
    StreamWrite result;
    writeTo(path, bytes, FileMode::Default, &waits, Outcome{&result.failure, &result.reason, &result.written});
    return result;
}

}  // namespace qb

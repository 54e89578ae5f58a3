#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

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

bool writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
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

// The path a write lands on: symbolic links followed to the last one's target, which need
// not exist yet. A loop of links is left as a link.
fs::path followLinks(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) return path;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

// False when something other than a regular file is at the path (a link here is a loop).
bool replaceable(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

}  // namespace

bool writeFileAtomic(const std::string& path, const std::string& bytes, FileMode mode, WriteFailure* failure) {
    const fs::path target = followLinks(detail::utf8Path(path));
    const auto fail = [failure](WriteFailure why) {
        if (failure) *failure = why;
        return false;
    };
    if (!replaceable(target)) return fail(WriteFailure::notRegular);
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
    }

    std::string tmp;
    const mode_t perms = mode == FileMode::OwnerOnly ? 0600 : 0666;
    int fd = createTemp(target.native(), perms, tmp);
    if (fd < 0) return fail(WriteFailure::failed);

    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(WriteFailure::failed);
    }
    syncFolderOf(target);
    if (failure) *failure = WriteFailure::none;
    return true;
}

}  // namespace qb

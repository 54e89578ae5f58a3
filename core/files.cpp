#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/helpers.h"
#include "core/utf8_path.h"
#include "core/work_cancel.h"

namespace fs = std::filesystem;

namespace qb {

bool ensureDir(const std::string& path) {
    const fs::path p = detail::utf8Path(path);
    std::error_code ec;
    fs::create_directories(p, ec);
    if (!ec) return true;
    return fs::is_directory(p);
}

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Up to maxBytes + 1 bytes of the descriptor; false on a read error. The work's cancel test
// is asked before each read.
bool readAllFrom(int fd, std::uint64_t maxBytes, std::string& out) {
    char buf[65536];
    for (;;) {
        checkWorkCancel();
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            if (out.size() > maxBytes) return true;
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

// The bytes of the file at path, at most maxBytes of them, or "" and the reason. Pipes and
// character devices are opened and read as the user named them when streams is set; other
// files that are not regular are refused before anything is read from them.
std::string readBounded(const std::string& path, std::uint64_t maxBytes, bool streams, FileRefusal* refusal) {
    const fs::path p = detail::utf8Path(path);
    const auto refuse = [refusal](FileRefusal why) {
        if (refusal) *refusal = why;
        return std::string();
    };
    // None when the file may be read: a regular one within the limit, or a stream when allowed.
    const auto refusalFor = [&](const struct stat& st) {
        if (S_ISREG(st.st_mode))
            return static_cast<std::uint64_t>(st.st_size) > maxBytes ? FileRefusal::tooLarge : FileRefusal::none;
        return streams && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) ? FileRefusal::none : FileRefusal::notRegular;
    };
    // Checked before the open, which would wait for a writer of a pipe, and again on the
    // opened file, in case something else took the name in between.
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return refuse(FileRefusal::unreadable);
    if (const FileRefusal why = refusalFor(st); why != FileRefusal::none) return refuse(why);
    Fd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_NONBLOCK : 0)));
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return refuse(FileRefusal::unreadable);
    if (const FileRefusal why = refusalFor(st); why != FileRefusal::none) return refuse(why);
    std::string out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    if (!readAllFrom(f.fd, maxBytes, out)) return refuse(FileRefusal::unreadable);
    if (out.size() > maxBytes) return refuse(FileRefusal::tooLarge);  // it grew meanwhile, or a stream ran on
    if (refusal) *refusal = FileRefusal::none;
    return out;
}

}  // namespace

std::string readRegularFile(const std::string& path, std::uint64_t maxBytes, FileRefusal* refusal) {
    return readBounded(path, maxBytes, false, refusal);
}

std::string readFileOrStream(const std::string& path, std::uint64_t maxBytes, FileRefusal* refusal) {
    return readBounded(path, maxBytes, true, refusal);
}

std::string readFile(const std::string& path, bool* ok) {
    FileRefusal refusal = FileRefusal::none;
    std::string out = readRegularFile(path, UINT64_MAX, &refusal);
    if (ok) *ok = refusal == FileRefusal::none;
    return out;
}

namespace {
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}
}  // namespace

std::string dataDir() {
    const std::string own = envValue("QB_DATA_DIR");
    if (!own.empty()) {
        ensureDir(own);
        return own;
    }
    std::string base = envValue("APPDATA");
    if (base.empty()) base = envValue("XDG_DATA_HOME");
    if (base.empty()) {
        const std::string home = envValue("HOME");
        base = home.empty() ? std::string(".") : joinPath(home, ".local/share");
    }
    const std::string dir = joinPath(base, "quillbeam-sender");
    ensureDir(dir);
    return dir;
}

}  // namespace qb

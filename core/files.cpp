#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/helpers.h"
#include "core/utf8_path.h"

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

bool readAllFrom(int fd, std::string& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

std::string readFile(const std::string& path, bool* ok) {
    const fs::path p = detail::utf8Path(path);
    if (ok) *ok = false;
    Fd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) return "";
    std::string out;
    if (!readAllFrom(f.fd, out)) return "";
    if (ok) *ok = true;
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

/*
 * Runs a test body in a forked child with a mount table of its own, so that what it mounts
 * vanishes with the child. The child sends its text back through a pipe. The two mount helpers
 * change the caller's mount table, so they belong inside such a body.
 */
#include "support/mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <vector>

namespace qbtest {

std::optional<std::string> inMountNamespace(const std::function<std::string()>& fn) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        // The leading \x01 byte marks a child that never got its namespace; the parent turns it
        // into nullopt.
        std::string out = "\x01no namespace";
        // Without the private setting, mounts made here could propagate back to the machine where
        // / is shared.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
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
    // Reading to the end comes before waitpid, since a child with more text than the pipe holds
    // would block in write.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out.rfind("\x01", 0) == 0) return std::nullopt;
    return out;
}

bool mountTmpfs(const std::string& folder, const std::string& size) {
    const std::string options = "size=" + size;
    return ::mount("qbtest", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool remountReadOnly(const std::string& folder) {
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void fillFileSystem(const std::string& folder) {
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

}  // namespace qbtest

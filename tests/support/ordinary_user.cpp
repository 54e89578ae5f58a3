/*
 * Lets a suite running as root act as a user whom permissions do stop, either in a forked child
 * that drops its ids and pipes a text back, or through setpriv in front of a command line. Both
 * take their ids from ordinaryIds, which gives the process's own when it is not root.
 * OrdinaryUserProgram joins the two: a forked probe finds a folder the user can enter, and the
 * copy placed there is started through setpriv.
 */
#include "support/ordinary_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qbtest {

namespace {

struct Ids {
    uid_t uid;
    gid_t gid;
};

Ids ordinaryIds(Ordinary who = Ordinary::nobody) {
    if (::geteuid() != 0) return {::geteuid(), ::getegid()};
    const passwd* nobody = ::getpwnam("nobody");
    // Systems without a nobody account get 65534 for both ids.
    const Ids ids = nobody ? Ids{nobody->pw_uid, nobody->pw_gid} : Ids{65534, 65534};
    if (who == Ordinary::nobody) return ids;
    // Takes the first uid from 61000 up that has no account: with 61000 and 61001 taken, it gives
    // 61002. The group stays that of nobody.
    uid_t uid = 61000;
    while (::getpwuid(uid) != nullptr) ++uid;
    return {uid, ids.gid};
}

}  // namespace

void giveToOrdinaryUser(const std::filesystem::path& path, Ordinary who) {
    const Ids ids = ordinaryIds(who);
    if (::lchown(path.c_str(), ids.uid, ids.gid) != 0) throw std::runtime_error("lchown failed: " + path.string());
}

std::string runAsOrdinaryUser(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const Ids ids = ordinaryIds();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        std::string text;
        // The uid goes last, because once it is dropped the process may no longer change its
        // groups or gid.
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0)) {
            text = "could not become the ordinary user";
        } else {
            try {
                text = body();
            } catch (const std::exception& e) {
                text = std::string("exception: ") + e.what();
            }
        }
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // Reads until the child closes its end and only then waits for it, as a long text would
    // otherwise fill the pipe and block the child.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    // The added text makes the result non-empty even if the child died before writing, so a crash
    // cannot pass for success.
    if (WIFSIGNALED(status)) return text + " (the child was ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return text;
}

std::vector<std::string> asOrdinaryUser(const std::vector<std::string>& command, Ordinary who) {
    if (::geteuid() != 0) return command;
    const Ids ids = ordinaryIds(who);
    // The "--" ends setpriv's own options, so those of the command reach the command.
    std::vector<std::string> all = {"setpriv", "--reuid=" + std::to_string(ids.uid),
                                    "--regid=" + std::to_string(ids.gid), "--clear-groups", "--"};
    all.insert(all.end(), command.begin(), command.end());
    return all;
}

std::filesystem::path ordinaryUserTempBase() {
    // With the error code, an unusable TMPDIR does not throw but leaves /tmp as the one candidate.
    std::error_code ec;
    const std::filesystem::path system = std::filesystem::temp_directory_path(ec);
    std::vector<std::filesystem::path> bases;
    if (!ec) bases.push_back(system);
    bases.emplace_back("/tmp");
    for (const std::filesystem::path& base : bases) {
        // Every folder above it must let the user through too, which access checks.
        const std::string refused =
            runAsOrdinaryUser([&base] { return ::access(base.c_str(), X_OK) == 0 ? "" : "refused"; });
        if (refused.empty()) return base;
    }
    throw std::runtime_error("the ordinary user can enter neither " + system.string() + " nor /tmp");
}

// program_ is built from dir_, so dir_ has to stay declared before it in the class.
OrdinaryUserProgram::OrdinaryUserProgram() : dir_(ordinaryUserTempBase()), program_(dir_.path() / "quillbeam_voduzi") {
    namespace fs = std::filesystem;
    // The modes are set, not left to the umask: a umask of 077 would lock the user out.
    const fs::perms everyoneRuns = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir_.path(), everyoneRuns);
    fs::copy_file(QB_BINARY_PATH, program_);
    fs::permissions(program_, everyoneRuns);
}

std::vector<std::string> OrdinaryUserProgram::command(const std::vector<std::string>& args, Ordinary who) const {
    std::vector<std::string> all = {program_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return asOrdinaryUser(all, who);
}

}  // namespace qbtest

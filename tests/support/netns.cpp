/*
 * Builds two network namespaces joined by a veth pair with the ip tool and runs test code in
 * forked children inside them. NetnsPair makes the namespaces, addresses and /etc/netns files.
 * runInNamespace forks, and the child passes through enterTestNamespace, which refuses to go on
 * unless the namespace is isolated and the link is running. What the body writes comes back
 * through a pipe that NamespaceChild collects; the end of that pipe tells it that the child can be
 * reaped.
 */
#include "support/netns.h"
#include "support/program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

namespace qbtest {

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = "qbtest";

// Sets why only on failure, to the command line followed by what the command printed, so a chain
// of calls keeps the reason of the one that stopped it.
bool run(const std::vector<std::string>& args, std::string& why) {
    std::string output;
    if (runMerged(args, output) == 0) return true;
    std::string line;
    for (const auto& a : args) line += a + " ";
    why = line + "failed: " + output;
    return false;
}

void quietRun(const std::vector<std::string>& args) {
    std::string ignored;
    (void)runMerged(args, ignored);
}

void removeNamespace(const std::string& ns) {
    // A pair that gave up before choosing names has empty ones, and an empty name would make
    // remove_all delete the whole /etc/netns folder.
    if (ns.empty()) return;
    quietRun({"ip", "netns", "del", ns});
    std::error_code ec;
    fs::remove_all(fs::path("/etc/netns") / ns, ec);
}

// Namespaces left behind by test processes that died before their clean-up.
void removeStaleNamespaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/run/netns", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(kPrefix, 0) != 0) continue;
            const auto end = name.find('x', sizeof kPrefix - 1);
            if (end == std::string::npos) continue;
            // The owner's pid stands between the prefix and the x: in "qbtest1234x0a" the digits
            // start at 6, the x is at 10, and substr(6, 4) gives 1234.
            const pid_t owner = static_cast<pid_t>(std::atol(name.substr(sizeof kPrefix - 1, end).c_str()));
            // Signal 0 only probes. ESRCH alone proves the owner gone; any other error leaves the
            // namespace in place.
            if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) removeNamespace(name);
        }
    });
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

ino_t inodeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// In the child: the namespace must be neither the machine's nor the parent's, and hold no
// interface but lo and the veth end.
bool isolated(const std::string& ifname, pid_t parent) {
    // Two processes share a network namespace when these inodes are equal. An inode of 0 means
    // stat failed, which counts as not isolated.
    const ino_t self = inodeOf("/proc/self/ns/net");
    if (self == 0 || self == inodeOf("/proc/1/ns/net") ||
        self == inodeOf("/proc/" + std::to_string(parent) + "/ns/net"))
        return false;
    struct if_nameindex* list = ::if_nameindex();
    if (list == nullptr) return false;
    bool onlyOurs = true;
    for (struct if_nameindex* i = list; i->if_index != 0; ++i) {
        const std::string name = i->if_name;
        if (name != "lo" && name != ifname) onlyOurs = false;
    }
    ::if_freenameindex(list);
    return onlyOurs;
}

// Waits until the interface is up and running (a fresh veth pair takes a moment).
bool waitRunning(const std::string& ifname, int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool running = false;
    for (int waited = 0; waited <= timeoutMs && !running; waited += 10) {
        ifreq request{};
        std::snprintf(request.ifr_name, IFNAMSIZ, "%s", ifname.c_str());
        // IFF_UP says this end was switched on; IFF_RUNNING also needs the carrier, which a veth
        // end has only while its peer is up.
        running = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) &&
                  (request.ifr_flags & IFF_RUNNING);
        if (!running) ::usleep(10000);
    }
    ::close(fd);
    return running;
}

bool enterNamespace(const std::string& ns) {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (!entered) return false;
    // Like ip netns exec: a private mount view in which /etc/netns/NAME/* replace /etc/*.
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // As a slave, this view does not pass the bind mounts below back to the machine's /etc.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) return false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path("/etc/netns") / ns, ec)) {
        const fs::path target = fs::path("/etc") / entry.path().filename();
        // A bind mount needs an existing target, so a file without a counterpart in /etc is
        // skipped.
        if (!fs::exists(target)) continue;
        if (::mount(entry.path().c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    }
    return true;
}

}  // namespace

// Continues after short writes and interrupted calls; any other error ends it silently with the
// rest unwritten.
void writeFd(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

NetnsPair::NetnsPair(int prefix, const std::string& extraHostsA, const std::string& extraHostsB) {
    if (::geteuid() != 0) {
        why_ = "network namespaces need root";
        return;
    }
    removeStaleNamespaces();
    static std::atomic<int> counter{0};
    const int n = counter++;
    const std::string id = std::to_string(::getpid()) + "x" + std::to_string(n);
    a_.ns = std::string(kPrefix) + id + "a";
    b_.ns = std::string(kPrefix) + id + "b";
    // Interface names hold at most 15 characters, so the pid and counter are cut: pid 1234567 with
    // counter 3 gives "qa234567v3", and the longest form has 11.
    const std::string shortId = std::to_string(::getpid() % 1000000) + "v" + std::to_string(n % 100);
    a_.ifname = "qa" + shortId;
    b_.ifname = "qb" + shortId;
    a_.address = "10.213.7.1";
    b_.address = "10.213.7.2";

    const std::string suffix = "/" + std::to_string(prefix);
    // The chain stops at the first failure. The names are already set by then, so the destructor
    // still removes whatever was made. Each veth end is created directly in its namespace and
    // never shows up among the machine's interfaces.
    const bool made = run({"ip", "netns", "add", a_.ns}, why_) && run({"ip", "netns", "add", b_.ns}, why_) &&
                      run({"ip", "link", "add", a_.ifname, "netns", a_.ns, "type", "veth", "peer", "name",
                           b_.ifname, "netns", b_.ns},
                          why_) &&
                      run({"ip", "-n", a_.ns, "addr", "add", a_.address + suffix, "dev", a_.ifname}, why_) &&
                      run({"ip", "-n", b_.ns, "addr", "add", b_.address + suffix, "dev", b_.ifname}, why_) &&
                      run({"ip", "-n", a_.ns, "link", "set", "lo", "up"}, why_) &&
                      run({"ip", "-n", b_.ns, "link", "set", "lo", "up"}, why_) &&
                      run({"ip", "-n", a_.ns, "link", "set", a_.ifname, "up"}, why_) &&
                      run({"ip", "-n", b_.ns, "link", "set", b_.ifname, "up"}, why_);
    if (!made) return;

    for (const auto& [side, extra] : {std::pair{&a_, extraHostsA}, std::pair{&b_, extraHostsB}}) {
        const fs::path dir = fs::path("/etc/netns") / side->ns;
        std::error_code ec;
        fs::create_directories(dir, ec);
        const bool written = !ec && writeText(dir / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n") &&
                             writeText(dir / "nsswitch.conf", "hosts: files dns\n") &&
                             writeText(dir / "hosts", "127.0.0.1 localhost\n" + extra);
        if (!written) {
            why_ = "cannot write " + dir.string();
            return;
        }
    }
    // Set last, so a pair whose commands or files failed partway still reports false.
    ok_ = true;
}

bool NetnsPair::ip(const Side& side, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"ip", "-n", side.ns};
    command.insert(command.end(), args.begin(), args.end());
    return run(command, why_);
}

NetnsPair::~NetnsPair() {
    removeNamespace(a_.ns);
    removeNamespace(b_.ns);
}

// A pid_ of -1 means the child was already reaped or moved away; skipping it then keeps the kill
// from hitting an unrelated process that got the same pid.
NamespaceChild::~NamespaceChild() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (outFd_ >= 0) ::close(outFd_);
}

NamespaceChild::NamespaceChild(NamespaceChild&& other) noexcept : pid_(other.pid_), outFd_(other.outFd_) {
    // Emptying the source keeps its destructor from killing the child and closing the pipe that
    // now belong here.
    other.pid_ = -1;
    other.outFd_ = -1;
}

// True means only that more may come: a timeout or an interrupted call returns it too, so callers
// check the clock themselves.
bool NamespaceChild::readSome(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    if (outFd_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return true;
    pollfd p{outFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(outFd_, buffer, sizeof buffer);
    if (n > 0) {
        output_.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        ::close(outFd_);
        outFd_ = -1;
        return false;
    }
    return true;
}

// Searches everything collected so far, so a marker split over two reads, or read by an earlier
// call, is still found.
bool NamespaceChild::waitForOutput(const std::string& marker, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(marker) == std::string::npos) {
        if (Clock::now() >= deadline || !readSome(deadline)) return output_.find(marker) != std::string::npos;
    }
    return true;
}

// Drains the pipe first and reaps afterwards, both under one deadline, so a child with much output
// cannot block on a full pipe. If the output has not ended in time, the result is -1 and the child
// is left running for a later call or the destructor.
int NamespaceChild::wait(int timeoutMs, std::string& output) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline && readSome(deadline)) {
    }
    output = output_;
    if (outFd_ >= 0) return -1;
    int status = 0;
    // The pipe can close shortly before the process is gone, hence the polling every 5 ms instead
    // of a single check.
    while (pid_ > 0) {
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Forgetting the reaped pid stops the destructor from signalling it; started() is
            // false from here on.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (Clock::now() >= deadline) return -1;
        ::usleep(5000);
    }
    return -1;
}

// Isolation is checked before the wait, so a child in the wrong namespace leaves at once. The
// caller passes the parent's pid because the check compares the child's namespace with the
// parent's.
int enterTestNamespace(const NetnsPair::Side& side, pid_t parent) {
    if (!enterNamespace(side.ns) || !isolated(side.ifname, parent)) return kNotIsolated;
    if (!waitRunning(side.ifname, 5000)) return kNotRunning;
    return 0;
}

NamespaceChild runInNamespace(const NetnsPair::Side& side, const std::function<int(int outFd)>& body) {
    int pipeFds[2];
    // Close-on-exec keeps programs the body starts from holding the write end open by accident,
    // which would delay the end of output that wait() relies on.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // An empty child, for which started() is false, reports a failed pipe or fork.
        return {};
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (const int entered = enterTestNamespace(side, parent); entered != 0) ::_exit(entered);
        // An exception becomes exit code 1 here. If it left this function, it would unwind the
        // copied stack of the parent, where the destructor of a copied NetnsPair could delete the
        // namespaces still in use.
        int rc = 1;
        try {
            rc = body(pipeFds[1]);
        } catch (...) {
            rc = 1;
        }
        ::_exit(rc);
    }
    ::close(pipeFds[1]);
    return NamespaceChild(pid, pipeFds[0]);
}

}  // namespace qbtest

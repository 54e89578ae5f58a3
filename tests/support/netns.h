#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qbtest {

// Two network namespaces made by the test and joined by one veth pair, each end with an
// address of a private /prefix network; both are removed (with /etc/netns/NAME) on
// destruction. Nothing in them can reach the machine's own networks. Needs root: check
// ok() and skip with why() when it could not be made.
class NetnsPair {
public:
    struct Side {
        std::string ns;       // namespace name
        std::string ifname;   // its end of the veth pair
        std::string address;  // dotted-decimal
    };

    // Each side gets resolv.conf (a name server on its own loopback, where nothing listens),
    // nsswitch.conf (files, dns) and hosts (localhost plus extraHosts lines).
    explicit NetnsPair(int prefix = 28, const std::string& extraHostsA = "", const std::string& extraHostsB = "");
    ~NetnsPair();
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    const Side& a() const { return a_; }
    const Side& b() const { return b_; }

    // Runs "ip -n NS args..." for one side; false (and why() says why) when it fails.
    bool ip(const Side& side, const std::vector<std::string>& args);

private:
    bool ok_ = false;
    std::string why_;
    Side a_;
    Side b_;
};

// A process forked into a namespace (see runInNamespace); killed and reaped on destruction.
class NamespaceChild {
public:
    NamespaceChild() = default;
    NamespaceChild(pid_t pid, int outFd) : pid_(pid), outFd_(outFd) {}
    ~NamespaceChild();
    NamespaceChild(NamespaceChild&& other) noexcept;
    NamespaceChild& operator=(NamespaceChild&&) = delete;
    NamespaceChild(const NamespaceChild&) = delete;

    // Waits up to timeoutMs for the child to end; its exit code (-1 when it did not end or
    // was killed by a signal) and everything it wrote to its output.
    int wait(int timeoutMs, std::string& output);
    // Reads the child's output until it holds marker (at most timeoutMs); true when it does.
    bool waitForOutput(const std::string& marker, int timeoutMs);
    // What the child wrote so far (as far as wait and waitForOutput have read it).
    const std::string& output() const { return output_; }
    bool started() const { return pid_ > 0; }

private:
    // Reads what the child wrote before the deadline; false once the output has ended.
    bool readSome(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string output_;
};

// Exit code of a child that refused to run because its namespace did not look like the
// test's own (same namespace as the machine, or other interfaces than lo and the veth).
inline constexpr int kNotIsolated = 99;
// Exit code of a child whose veth end did not come up.
inline constexpr int kNotRunning = 98;

// Forks a child that enters namespace `side.ns` (with /etc/netns/NAME files bound over
// /etc, as ip netns exec does), checks that it is isolated, then runs body with a file
// descriptor for its output and exits with body's return value once its veth end is up.
NamespaceChild runInNamespace(const NetnsPair::Side& side, const std::function<int(int outFd)>& body);

// In a freshly forked child: enters side's namespace as runInNamespace does and waits for its
// veth end; 0, or kNotIsolated / kNotRunning for the child to exit with.
int enterTestNamespace(const NetnsPair::Side& side, pid_t parent);

// Writes all of text to fd.
void writeFd(int fd, const std::string& text);

}  // namespace qbtest

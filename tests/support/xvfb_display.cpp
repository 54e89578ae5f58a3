#include "support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/child_environment.h"
#include "support/temp_dir.h"

namespace qbtest {

namespace {

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, int keepFd = -1) {
    std::vector<std::string> text = args;
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const ChildEnvironment environment(env);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
        ::execvpe(argv[0], argv.data(), environment.envp());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

void stopChild(pid_t pid, int graceMs) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

// Starts Xvfb on display :number; the number once it accepts connections, empty when it did not
// come (the number is taken, or Xvfb is missing). pid gets the server, or -1.
std::string startXvfb(int number, const std::string& screen, pid_t& pid) {
    pid = -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "";
    std::string display = ":";
    display += std::to_string(number);
    pid = spawn({"Xvfb", display, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                 "-dpi", "96", "-nolisten", "tcp", "-noreset"},
                {}, fds[1]);
    ::close(fds[1]);
    // Xvfb writes its display number once it accepts connections, and ends when it cannot.
    std::string written;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (written.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        written.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (pid <= 0 || written.find('\n') == std::string::npos) {
        stopChild(pid);
        pid = -1;
        return "";
    }
    return written.substr(0, written.find('\n'));
}

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Servers of test runs in other network namespaces cannot see each other's listening
    // sockets, only the socket files in /tmp/.X11-unix: each would take the lowest number and
    // replace the others' file. A number of this process's own, away from the low ones, keeps
    // them apart; one whose files are there is left alone.
    const unsigned seed = static_cast<unsigned>(::getpid()) * 7919u +
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() % 7919);
    for (unsigned attempt = 0; attempt < 20 && pid_ <= 0; ++attempt) {
        const int number = 100 + static_cast<int>((seed + attempt * 104729u) % 30000u);
        const std::string n = std::to_string(number);
        std::error_code ec;
        if (std::filesystem::exists("/tmp/.X11-unix/X" + n, ec) || std::filesystem::exists("/tmp/.X" + n + "-lock", ec))
            continue;
        const std::string started = startXvfb(number, screen, pid_);
        if (!started.empty()) name_ = ":" + started;
    }
    if (pid_ <= 0) why_ = "Xvfb did not start (is the xvfb package installed?)";
}

XvfbDisplay::~XvfbDisplay() {
    stopChild(wmPid_);
    stopChild(pid_);
}

ProgramRun XvfbDisplay::tool(const std::string& program, const std::vector<std::string>& args, int timeoutMs) const {
    return runProgram(program, args, {{"DISPLAY", name_}}, "", timeoutMs);
}

std::string XvfbDisplay::clipboard(const std::string& type) const {
    return tool("xclip", {"-o", "-selection", "clipboard", "-t", type}).out;
}

bool XvfbDisplay::setClipboard(const std::string& bytes, const std::string& type) const {
    TempDir dir;
    const auto file = dir / "clip";
    writeAll(file, bytes);
    // xclip reads the file and leaves a copy of itself in the background that takes the
    // selection and serves it; it is offered once it reads back.
    const pid_t pid = spawn({"xclip", "-i", "-selection", "clipboard", "-t", type, file.string()}, {{"DISPLAY", name_}});
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    for (int i = 0; i < 200; ++i) {
        if (clipboard(type) == bytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool XvfbDisplay::startWindowManager() {
    if (!ok()) return false;
    if (wmPid_ <= 0) wmPid_ = spawn({"openbox", "--sm-disable"}, {{"DISPLAY", name_}});
    // The manager is there once it has set its check window on the root.
    for (int i = 0; i < 200; ++i) {
        if (tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool XvfbDisplay::bindKeysym(unsigned long keysym) const {
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(name_.c_str()), XCloseDisplay);
    if (!display) return false;
    int min = 0, max = 0, perCode = 0;
    XDisplayKeycodes(display.get(), &min, &max);
    const std::unique_ptr<KeySym, int (*)(void*)> map(XGetKeyboardMapping(display.get(), static_cast<KeyCode>(min),
                                                                          max - min + 1, &perCode),
                                                      XFree);
    if (!map) return false;
    for (int code = max; code >= min; --code) {
        const KeySym* syms = map.get() + static_cast<std::ptrdiff_t>(code - min) * perCode;
        bool spare = true;
        for (int i = 0; i < perCode; ++i) spare = spare && syms[i] == NoSymbol;
        if (!spare) continue;
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(display.get(), code, 2, both, 1);
        XSync(display.get(), False);
        return true;
    }
    return false;
}

}  // namespace qbtest

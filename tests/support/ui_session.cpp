/*
 * Runs the program in a child process and drives it through files: a step writes a script, then
 * polls for the screenshot or mark that tells it was replayed. The constructor prepares the data
 * folder, the environment and a first script, forks, and waits for the first frame. Later steps go
 * through replay(), and the Until functions repeat a step until a test holds or time runs out.
 * running() collects the child's exit status, and exitCode_ then keeps the other methods from
 * touching a process id that is no longer theirs.
 */
#include "support/ui_session.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/child_environment.h"
#include "support/mount_namespace.h"

namespace qbtest {

namespace fs = std::filesystem;

namespace {

// In the program's child before exec: a full tmpfs over each folder, in a mount namespace of
// the child's own (the network namespace brings one already).
void fillDrivesInOwnMounts(const std::vector<fs::path>& folders, bool ownMounts) {
    // Mounts are made private first, as a shared mount would pass the new tmpfs on to the test's
    // own view. If either call fails, nothing is mounted at all.
    if (!ownMounts && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
        return;
    for (const fs::path& folder : folders) {
        if (!mountTmpfs(folder.string(), "64k")) continue;
        std::error_code ec;
        // The folder is made before the filling, while the small file system still has room for
        // it.
        fs::create_directories(folder / "Books" / "Quillbeam", ec);
        fillFileSystem(folder.string());
    }
}

}  // namespace

fs::path uiShotsDir() {
    // In the build folder: builds tested side by side do not write over each other's shots
    // (a script's end is told by its shot file).
    const fs::path dir = fs::path(QB_BINARY_PATH).parent_path() / "ui-shots";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// The order matters: the settings, the environment and the first script must all be in place
// before the fork, because the program may read them as soon as it starts.
UiSession::UiSession(const XvfbDisplay& display, UiSessionOptions options)
    : display_(display), options_(std::move(options)) {
    dataDir_ = options_.dataDir.empty() ? temp_.path() / "data" : options_.dataDir;
    fs::create_directories(dataDir_);
    if (!fs::exists(dataDir_ / "settings.json")) writeAll(dataDir_ / "settings.json", R"({"helperServerEnabled": false})");
    scriptPath_ = temp_.path() / "script.txt";
    outputPath_ = temp_.path() / "output.txt";

    std::map<std::string, std::string> env = options_.env;
    // These replace whatever the caller's env holds under the same names, unlike LSAN_OPTIONS
    // below, where the caller's value wins.
    env["DISPLAY"] = display_.name();
    env["QB_DATA_DIR"] = dataDir_.string();
    // Under LeakSanitizer: what the system's D-Bus and OpenGL libraries keep is not ours. The
    // software OpenGL driver is loaded from the start so that it is still mapped (and its
    // leaks can be named) when the sanitizer looks at exit.
    if (!env.count("LSAN_OPTIONS")) env["LSAN_OPTIONS"] = "suppressions=" QB_SOURCE_DIR "/tests/support/lsan_window.supp";
    // Libraries loaded ahead of the program's own; the sanitizer then lets its runtime come later.
    const auto preload = [&env](const std::string& library) {
        // A further library is appended with a colon, and the sanitizer option is then left as it
        // is. The first one also extends the test process's own ASAN_OPTIONS: "a=1" becomes
        // "a=1:verify_asan_link_order=0".
        if (env.count("LD_PRELOAD")) {
            env["LD_PRELOAD"] += ":" + library;
            return;
        }
        env["LD_PRELOAD"] = library;
        const char* asan = std::getenv("ASAN_OPTIONS");
        env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    };
    const char* driver = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
    // A caller's own LD_PRELOAD keeps the driver out, but the frame counter below is still added
    // to it.
    if (!env.count("LD_PRELOAD") && fs::exists(driver)) preload(driver);
    if (options_.countFrames) {
        framesPath_ = temp_.path() / "frames";
        env["QB_FRAME_COUNT_FILE"] = framesPath_.string();
        preload(QB_FRAME_COUNTER_PATH);
    }
    env["QB_UI_TEST"] = scriptPath_.string();
    // The first script is in place before the program starts: its first frame reads it.
    const bool keepFirst = options_.firstFrameTexts;
    // The first shot is a .png in both cases, so writeScript asks for a drawn picture and not just
    // a mark. Unless the first frame is to be kept, it goes to the temporary folder and is deleted
    // once seen.
    const fs::path firstShot =
        keepFirst ? shotPath("first") : temp_.path() / ("sync-" + std::to_string(++syncCount_) + ".png");
    const fs::path firstTexts = temp_.path() / "first-texts.json";
    writeScript(keepFirst ? "texts " + firstTexts.string() : "", firstShot);
    std::string program = options_.program.empty() ? QB_BINARY_PATH : options_.program.string();
    // Taken before the fork, since getpid() in the child would give the child's own id.
    const pid_t parent = ::getpid();
    const ChildEnvironment environment(env);
    char* const argv[] = {program.data(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        // Entering the namespace comes before the full drives, which rely on the mount namespace
        // it brings. A failure ends the child with the code returned, which exitCode_ later shows.
        if (options_.netns) {
            if (const int entered = enterTestNamespace(*options_.netns, parent); entered != 0) ::_exit(entered);
        }
        if (!options_.fullDrives.empty()) fillDrivesInOwnMounts(options_.fullDrives, options_.netns.has_value());
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, 0);
        // Standard output and error share one open file and therefore one write position, so their
        // lines do not overwrite each other. If execve fails, the child exits with 127.
        const int out = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execve(program.c_str(), argv, environment.envp());
        ::_exit(127);
    }
    // A start that fails is not thrown or returned: running() and output() tell what happened, and
    // firstTexts_ stays empty.
    if (awaitShot(firstShot, 30000, !keepFirst) && keepFirst) firstTexts_ = readUiTexts(firstTexts, options_.drawnTexts);
}

// An exit code of 0 or more means that the child has been collected already; its id may belong to
// another process by now, so it is left alone.
UiSession::~UiSession() {
    if (pid_ > 0 && exitCode_ < 0) stopChild(pid_, 5000);
}

// Takes at least one picture, and an empty one is never handed to the test. Only the first carries
// the script, so its input is not repeated. Each shot has its own 30-second limit, and the
// deadline is looked at between shots, so the whole call can outlast timeoutMs.
PngImage UiSession::shotUntil(const std::string& name, const std::function<bool(const PngImage&)>& test,
                             int timeoutMs, const std::string& script) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    PngImage img = shot(name, script);
    while (!(!img.empty() && test(img)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        img = shot(name);
    }
    return img;
}

// Not a mere query: the call that finds the child ended also collects it and stores its exit code
// for good. waitpid would fail for a child already collected, hence the early return.
bool UiSession::running() {
    if (pid_ <= 0 || exitCode_ >= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Death by a signal is told as shells do: SIGTERM, number 15, gives 143.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

bool UiSession::run(const std::string& script, int timeoutMs) {
    return replay(script, syncMark(), timeoutMs, true);
}

// The counter makes each name new, so a mark that arrives late from an earlier script cannot pass
// for this one's.
fs::path UiSession::syncMark() { return temp_.path() / ("sync-" + std::to_string(++syncCount_) + ".mark"); }

bool UiSession::replay(const std::string& script, const fs::path& shot, int timeoutMs, bool removeShot) {
    writeScript(script, shot);
    return awaitShot(shot, timeoutMs, removeShot);
}

void UiSession::writeScript(const std::string& script, const fs::path& shot) {
    // A script's screenshot or mark (the last such line wins) is written only once all of its
    // input has been fed, so its file tells that the script is done. A mark does not make the
    // window draw its picture again.
    std::error_code ec;
    // Screenshot names are used again and again, as in shotUntil; an old file left here would end
    // the wait at once.
    fs::remove(shot, ec);
    const fs::path pending = scriptPath_.string() + ".part";
    // The file's extension alone decides which command is written, so callers choose between shot
    // and mark by the path they pass.
    const char* command = shot.extension() == ".mark" ? "\nmark " : "\nshot ";
    writeAll(pending, script + command + shot.string() + "\n");
    // The rename swaps the whole script in at once, so the program cannot read a half-written one.
    fs::rename(pending, scriptPath_);
}

// The file is looked for before the process, so a script whose last step ends the program still
// counts as done if its shot was written. A dead program ends the wait early instead of using up
// the timeout.
bool UiSession::awaitShot(const fs::path& shot, int timeoutMs, bool removeShot) {
    std::error_code ec;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(shot)) {
            if (removeShot) fs::remove(shot, ec);
            return true;
        }
        if (!running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return false;
}

fs::path UiSession::shotPath(const std::string& name) const {
    return uiShotsDir() / (options_.shotPrefix + "-" + name + ".png");
}

PngImage UiSession::shot(const std::string& name, const std::string& script, int timeoutMs) {
    const fs::path path = shotPath(name);
    if (!replay(script, path, timeoutMs, false)) return {};
    return PngImage::load(path.string());
}

// The texts line goes after the script's own lines and before the shot or mark, whose arrival
// tells that the JSON file can be read. Without a shot name a mark is enough, and it is deleted
// once seen.
std::vector<UiText> UiSession::texts(const std::string& script, const std::string& shotName, int timeoutMs) {
    const fs::path file = temp_.path() / ("texts-" + std::to_string(++syncCount_) + ".json");
    const bool keep = !shotName.empty();
    const fs::path shot = keep ? shotPath(shotName) : syncMark();
    if (!replay(script + "\ntexts " + file.string(), shot, timeoutMs, !keep)) return {};
    std::vector<UiText> found = readUiTexts(file, options_.drawnTexts);
    std::error_code ec;
    fs::remove(file, ec);
    return found;
}

// Callers must go by the returned text and not by the pointers: when a step fails, the object that
// could not start is still left in its pointer.
std::string startDisplayAndNamespaces(std::unique_ptr<XvfbDisplay>& display, std::unique_ptr<NetnsPair>& pair) {
    if (::geteuid() != 0) return "the window runs in network namespaces of the test, which need root";
    display = std::make_unique<XvfbDisplay>();
    if (!display->ok()) return display->why();
    pair = std::make_unique<NetnsPair>();
    if (!pair->ok()) return "cannot make network namespaces: " + pair->why();
    return "";
}

// Works as shotUntil does, with texts in place of pictures: an empty list counts as a failed read
// and does not reach the test, even one that an empty list would satisfy.
std::vector<UiText> UiSession::textsUntil(const std::string& name,
                                          const std::function<bool(const std::vector<UiText>&)>& test, int timeoutMs,
                                          const std::string& script) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<UiText> found = texts(script, name);
    while (!(!found.empty() && test(found)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        found = texts("", name);
    }
    return found;
}

std::string UiSession::clickOn(const std::string& window, const std::string& label, const std::string& script,
                               int timeoutMs) {
    const auto clickIn = [&](const std::vector<UiText>& drawn) -> std::string {
        for (const UiText& t : drawn) {
            if (t.text != label || t.window.find(window) == std::string::npos) continue;
            // Only the part of the text that lies inside the visible area counts across: a text
            // from 10 to 110 with 0 to 60 visible is clicked at (10 + 60) / 2 = 35, where its
            // plain middle, 60, would be on the edge.
            const float x = (std::max(t.rect[0], t.visible[0]) + std::min(t.rect[2], t.visible[2])) / 2;
            return "click " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(t.centreY()));
        }
        return "";
    };
    // A window that has just appeared may still move: the place counts once two frames agree.
    std::string last;
    bool settled = false;
    // The test given here always refuses the first list, having nothing to compare it with, so a
    // click needs at least two reads. A list without the label clears the remembered place, and
    // the agreement starts over.
    textsUntil("", [&](const std::vector<UiText>& drawn) {
        const std::string click = clickIn(drawn);
        settled = !click.empty() && click == last;
        last = click;
        return settled;
    }, timeoutMs, script);
    return settled ? last : "";
}

bool UiSession::waitIdle(const std::string& name, const std::string& script, int timeoutMs) {
    const std::vector<UiText> drawn = textsUntil(name, showsIdle, timeoutMs, script);
    // textsUntil also returns its last list when time ran out, so the condition is checked again
    // to tell success from a timeout.
    return !drawn.empty() && showsIdle(drawn);
}

bool UiSession::waitToastsGone(const std::string& name, const std::string& script, int timeoutMs) {
    // Each toast is a window of its own, named "##toast<id>".
    const auto gone = [](const std::vector<UiText>& drawn) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        return std::none_of(drawn.begin(), drawn.end(), [](const UiText& t) { return t.window.rfind("##toast", 0) == 0; });
    };
    const std::vector<UiText> drawn = textsUntil(name, gone, timeoutMs, script);
    // The check for an empty list is needed because none_of holds for no texts at all, and a
    // failed read would pass for toasts that have gone.
    return !drawn.empty() && gone(drawn);
}

std::string UiSession::windowId(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline && running()) {
        const ProgramRun r =
            display_.tool("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid_), "--name", "QuillbeamVoduzi"});
        // xdotool prints one id a line; the first is taken when several windows match.
        if (r.code == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

// After a timeout the program is left running and -1 returned, so stop() can be called again, and
// the destructor still ends the child. Once it has exited, further calls send nothing and return
// the same code.
int UiSession::stop(int signal, int timeoutMs, double* seconds) {
    const auto start = std::chrono::steady_clock::now();
    if (pid_ > 0 && exitCode_ < 0 && signal != 0) ::kill(pid_, signal);
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return exitCode_;
}

std::string UiSession::output() const { return readAll(outputPath_); }

long UiSession::frames() const {
    if (framesPath_.empty()) return -1;
    // "built shown", written whole by the counter.
    const std::string counts = readAll(framesPath_);
    // atol stops at the space, so "120 118" gives 120, the number of passes begun.
    return counts.empty() ? -1 : std::atol(counts.c_str());
}

bool UiSession::framesGoOn(long more, int timeoutMs) {
    const long before = frames();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline && running()) {
        // The count must go beyond the margin: from 10 with more = 3, it takes 14. If no count
        // could be read at the start, there is nothing to compare with and the result is false
        // after the full wait.
        if (before >= 0 && frames() > before + more) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace qbtest

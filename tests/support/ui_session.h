#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/netns.h"
#include "support/png_image.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/ui_texts.h"
#include "support/xvfb_display.h"

namespace qbtest {

// The folder where window tests keep their screenshots for a person to look at.
std::filesystem::path uiShotsDir();

// Starts the display and the pair of network namespaces a window test runs in (root only).
// Empty when both are ready, else why the test cannot run.
std::string startDisplayAndNamespaces(std::unique_ptr<XvfbDisplay>& display, std::unique_ptr<NetnsPair>& pair);

struct UiSessionOptions {
    // The program to start; empty: the built executable.
    std::filesystem::path program;
    // Extra environment for the program (DISPLAY, QB_DATA_DIR and QB_UI_TEST are set).
    std::map<std::string, std::string> env;
    // Data folder to use; empty: a fresh temporary one. Unless it already holds a
    // settings.json, one that switches the helper server off is written, so that windows
    // of parallel tests do not fight over its port.
    std::filesystem::path dataDir;
    // Prefix of the screenshots' file names in uiShotsDir().
    std::string shotPrefix = "ui";
    // Runs the program inside this side of a test's network namespaces (the window reaches
    // the display through its socket file); needed by anything that discovers readers.
    std::optional<NetnsPair::Side> netns;
    // Folders the program sees as a small, full drive (a tmpfs of its own mount namespace,
    // holding an empty /Books/Quillbeam/); the test's view of them stays as it was.
    std::vector<std::filesystem::path> fullDrives;
    // Counts the passes of the program's frame loop (see UiSession::frames).
    bool countFrames = false;
    // texts() also gives the texts drawn straight: text boxes' texts and hints, the program's
    // own drawing.
    bool drawnTexts = false;
    // Keeps the texts of the first frame the window shows (see UiSession::firstTexts), and that
    // frame as the screenshot shotPath("first").
    bool firstFrameTexts = false;
};

// One run of the real program's window on an X display, driven by QB_UI_TEST scripts.
// Start it once per test file and run many script steps through it.
class UiSession {
public:
    UiSession(const XvfbDisplay& display, UiSessionOptions options = {});
    ~UiSession();
    UiSession(const UiSession&) = delete;
    UiSession& operator=(const UiSession&) = delete;

    bool running();
    pid_t pid() const { return pid_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    const XvfbDisplay& display() const { return display_; }

    // Hands the script (lines of move, click, double, drag, key, action, type, shot) to the
    // window and waits until it has been replayed; false when that did not happen in time
    // or the program ended.
    bool run(const std::string& script, int timeoutMs = 30000);
    // run() followed by a screenshot kept as uiShotsDir()/<prefix>-<name>.png; the decoded
    // picture, empty on failure.
    PngImage shot(const std::string& name, const std::string& script = "", int timeoutMs = 30000);
    std::filesystem::path shotPath(const std::string& name) const;
    // Screenshots (kept under the name) until one satisfies the test, for at most timeoutMs;
    // the last one taken. The script runs before the first.
    PngImage shotUntil(const std::string& name, const std::function<bool(const PngImage&)>& test,
                       int timeoutMs = 30000, const std::string& script = "");

    // run() after which the window reports the texts it drew in the script's last frame; with
    // a name, that frame is also kept as the screenshot shotPath(name). Empty on failure.
    std::vector<UiText> texts(const std::string& script = "", const std::string& shotName = "",
                              int timeoutMs = 30000);
    // With firstFrameTexts: the texts of the first frame the window showed, before any script's
    // input; empty without.
    const std::vector<UiText>& firstTexts() const { return firstTexts_; }

    // texts() (kept as the screenshot under the name) until they satisfy the test, for at most
    // timeoutMs; the last ones read. The script runs before the first.
    std::vector<UiText> textsUntil(const std::string& name, const std::function<bool(const std::vector<UiText>&)>& test,
                                   int timeoutMs = 30000, const std::string& script = "");
    // A script line that clicks the visible middle of the first text equal to label drawn by a
    // window whose name holds window, once two frames in a row draw it in the same place (as
    // textsUntil); empty when that did not come.
    std::string clickOn(const std::string& window, const std::string& label, const std::string& script = "",
                        int timeoutMs = 30000);
    // Waits (as textsUntil) until the status bar draws "idle": no job runs and what the last one
    // posted (its toast, say) is there. True when it came within timeoutMs.
    bool waitIdle(const std::string& name = "idle", const std::string& script = "", int timeoutMs = 60000);
    // Waits (as textsUntil) until no toast window draws anything. A toast under the pointer
    // stays, so the script should move the pointer elsewhere. True when they left in time.
    bool waitToastsGone(const std::string& name = "toasts-gone", const std::string& script = "",
                        int timeoutMs = 30000);

    // Waits for the program's window to be mapped; its X window id, empty when none came.
    std::string windowId(int timeoutMs = 20000);

    // Sends SIGTERM (or nothing with signal 0) and waits for the exit; the exit code, 128 +
    // signal when killed, -1 when it did not end in time (a loaded machine and the sanitizer's
    // exit checks take their time: how fast the exit is, is measured by scripts/bench-window.sh).
    // seconds gets the time it took.
    int stop(int signal, int timeoutMs = 60000, double* seconds = nullptr);
    // Everything the program wrote to standard output and error so far.
    std::string output() const;
    // With countFrames: how many passes the frame loop has begun so far (each waits for events
    // once); -1 before the first or without countFrames.
    long frames() const;
    // Waits until the frame loop has made more passes than `more` since now; false when it
    // did not within timeoutMs (the loop stands still, or the program ended).
    bool framesGoOn(long more = 3, int timeoutMs = 15000);

private:
    // A fresh file name for a mark that tells a script is done.
    std::filesystem::path syncMark();
    bool replay(const std::string& script, const std::filesystem::path& shot, int timeoutMs, bool removeShot);
    void writeScript(const std::string& script, const std::filesystem::path& shot);
    bool awaitShot(const std::filesystem::path& shot, int timeoutMs, bool removeShot);

    const XvfbDisplay& display_;
    UiSessionOptions options_;
    TempDir temp_;
    std::filesystem::path dataDir_;
    std::filesystem::path scriptPath_;
    std::filesystem::path outputPath_;
    std::filesystem::path framesPath_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int syncCount_ = 0;
    std::vector<UiText> firstTexts_;
};

}  // namespace qbtest

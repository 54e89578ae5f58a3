#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace qbtest {

// A virtual X server (Xvfb, 96 DPI, 24-bit colour) on a display number it picks itself;
// stopped on destruction. Check ok() and skip with why() when it could not start.
class XvfbDisplay {
public:
    explicit XvfbDisplay(int width = 1920, int height = 1080);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return pid_ > 0 && !name_.empty(); }
    const std::string& why() const { return why_; }
    // ":N", the value for DISPLAY.
    const std::string& name() const { return name_; }

    // Starts a small window manager (openbox) on the display, for tests of maximising and
    // placement; false when it did not come up. It stops with the display.
    bool startWindowManager();

    // Runs an X tool (xdotool, xclip, xprop, ...) against this display.
    ProgramRun tool(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 10000) const;

    // The CLIPBOARD selection as the given type ("UTF8_STRING", "text/html", ...); empty when
    // nobody offers it.
    std::string clipboard(const std::string& type = "UTF8_STRING") const;
    // Offers bytes on the CLIPBOARD selection as the given type, as a browser's copy does
    // (xclip keeps serving it until another program takes the selection).
    bool setClipboard(const std::string& bytes, const std::string& type = "UTF8_STRING") const;

    // Puts the keysym (0x1000000 + code point for any character) on a spare key of the keyboard
    // map, so that xdotool types it without mapping a key just for the moment: a window that
    // reads the key after that mapping is gone would see no character.
    bool bindKeysym(unsigned long keysym) const;

private:
    pid_t pid_ = -1;
    pid_t wmPid_ = -1;
    std::string name_;
    std::string why_;
};

// Stops a child: SIGTERM, then SIGKILL after graceMs; reaps it.
void stopChild(pid_t pid, int graceMs = 2000);

}  // namespace qbtest

#pragma once
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

struct _XDisplay;
union _XEvent;

namespace qbtest {

// Owns the CLIPBOARD selection of an X display and offers several targets at once, as a browser
// does (xclip offers one). Requests are answered on a thread of its own, each delay after it
// came; a silent owner never answers, like a program that hangs; a held owner answers only once
// released, like a slow one.
class XSelectionOwner {
public:
    enum class Mode { Answer, Silent, Held };

    // targets: target name -> its bytes. Throws std::runtime_error when the display cannot be opened.
    XSelectionOwner(const std::string& display, std::map<std::string, std::string> targets, Mode mode = Mode::Answer,
                    std::chrono::milliseconds delay = std::chrono::milliseconds{0});
    ~XSelectionOwner();
    XSelectionOwner(const XSelectionOwner&) = delete;
    XSelectionOwner& operator=(const XSelectionOwner&) = delete;

    // How many requests have come so far.
    int requests() const { return requests_.load(); }
    // A held owner answers what waits and everything after it.
    void release() { released_ = true; }

private:
    void serve();
    void answer(const _XEvent& event);

    struct CloseDisplay {
        void operator()(_XDisplay* display) const;
    };
    std::unique_ptr<_XDisplay, CloseDisplay> display_;
    unsigned long window_ = 0;
    std::map<std::string, std::string> targets_;
    Mode mode_;
    std::chrono::milliseconds delay_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// Asks the CLIPBOARD selection's owner for its text on behalf of a window that is destroyed at
// once, so that the owner's answer goes to a window that is no more (a requestor that gave up).
// Throws std::runtime_error when the display cannot be opened.
void requestForAGoneWindow(const std::string& display);

}  // namespace qbtest

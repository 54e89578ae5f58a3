/*
 * Plays the program that holds the X clipboard, so that tests can paste from an owner that is
 * prompt, slow or hung. The constructor takes the selection and then starts a thread, where
 * serve() collects requests and either drops them, keeps them for later or passes them to
 * answer(). From then until the join the display connection belongs to that thread; callers reach
 * it only through the atomics behind release(), requests() and the destructor.
 */
#include "support/x_selection_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <deque>
#include <memory>
#include <utility>
#include <stdexcept>
#include <vector>

namespace qbtest {

void XSelectionOwner::CloseDisplay::operator()(_XDisplay* display) const { XCloseDisplay(display); }

XSelectionOwner::XSelectionOwner(const std::string& display, std::map<std::string, std::string> targets, Mode mode,
                                 std::chrono::milliseconds delay)
    : targets_(std::move(targets)), mode_(mode), delay_(delay) {
    display_.reset(XOpenDisplay(display.c_str()));
    if (!display_) throw std::runtime_error("cannot open display " + display);
    Display* x = display_.get();
    window_ = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
    XSetSelectionOwner(x, clipboard, window_, CurrentTime);
    // XSetSelectionOwner reports nothing back, so ownership is confirmed by asking the server.
    if (XGetSelectionOwner(x, clipboard) != window_) throw std::runtime_error("cannot own the clipboard");
    XFlush(x);
    // Started last, because serve() uses the window, the targets and the mode at once.
    thread_ = std::thread([this] { serve(); });
}

XSelectionOwner::~XSelectionOwner() {
    stop_ = true;
    // The join must come before the window is destroyed, as the thread may still be using the
    // connection. The display itself closes later, with its member.
    thread_.join();
    XDestroyWindow(display_.get(), window_);
}

namespace {

// A requestor that gave up before a held answer came is gone: its window is no more.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void XSelectionOwner::serve() {
    using Clock = std::chrono::steady_clock;
    Display* x = display_.get();
    // Xlib's default handler ends the process on an error such as BadWindow. Late answers can meet
    // a destroyed window, so those modes swallow errors; the handler applies to the whole process.
    if (mode_ == Mode::Held || delay_.count() > 0) XSetErrorHandler(ignoreXError);
    std::vector<XEvent> held;
    // The delay is the same for each request, so the queue is in time order and checking its front
    // is enough.
    std::deque<std::pair<Clock::time_point, XEvent>> due;
    while (!stop_) {
        if (released_) {
            // Requests held until the release are answered at once, without the delay; those that
            // come after it still get the delay.
            for (const XEvent& event : held) answer(event);
            held.clear();
        }
        while (!due.empty() && due.front().first <= Clock::now()) {
            answer(due.front().second);
            due.pop_front();
        }
        // XPending comes before poll because Xlib may already have read events into its own queue,
        // where the socket would no longer show them.
        if (!XPending(x)) {
            // The short timeout lets the loop notice stop_, released_ and due answers when no
            // event arrives.
            pollfd poller{ConnectionNumber(x), POLLIN, 0};
            ::poll(&poller, 1, due.empty() ? 20 : 5);
            continue;
        }
        XEvent event;
        XNextEvent(x, &event);
        if (event.type != SelectionRequest) continue;
        // Counted before the mode is looked at, so silent and held owners report their requests
        // too.
        ++requests_;
        if (mode_ == Mode::Silent) continue;
        if (mode_ == Mode::Held && !released_) {
            held.push_back(event);
            continue;
        }
        if (delay_.count() > 0) {
            due.emplace_back(Clock::now() + delay_, event);
            continue;
        }
        answer(event);
    }
}

void XSelectionOwner::answer(const XEvent& event) {
    Display* x = display_.get();
    const Atom targetsAtom = XInternAtom(x, "TARGETS", False);
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = x;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Older requestors may name no property; by convention the target's atom then serves as the
    // property.
    reply.property = request.property != None ? request.property : request.target;
    char* name = XGetAtomName(x, request.target);
    const std::string target = name ? name : "";
    if (name) XFree(name);
    if (request.target == targetsAtom) {
        std::vector<Atom> atoms{targetsAtom};
        // Format 32 data is handed to Xlib as an array of longs, which is what Atom is. One
        // offered target gives two atoms: TARGETS and its own.
        for (const auto& [offered, bytes] : targets_) atoms.push_back(XInternAtom(x, offered.c_str(), False));
        XChangeProperty(x, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    } else if (const auto found = targets_.find(target); found != targets_.end()) {
        XChangeProperty(x, request.requestor, reply.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(found->second.data()),
                        static_cast<int>(found->second.size()));
    } else {
        // A reply with property None tells the requestor that the conversion was refused.
        reply.property = None;
    }
    XSendEvent(x, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(x);
}

void requestForAGoneWindow(const std::string& display) {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> x(XOpenDisplay(display.c_str()), &XCloseDisplay);
    if (!x) throw std::runtime_error("cannot open display " + display);
    const Window window = XCreateSimpleWindow(x.get(), DefaultRootWindow(x.get()), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(x.get(), XInternAtom(x.get(), "CLIPBOARD", False), XInternAtom(x.get(), "UTF8_STRING", False),
                      XInternAtom(x.get(), "QB_GONE", False), window, CurrentTime);
    XDestroyWindow(x.get(), window);
    // Waits until the server has handled the request and the destruction, in that order, so the
    // window is gone on return.
    XSync(x.get(), False);
}

}  // namespace qbtest

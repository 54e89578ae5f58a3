/*
 * Splits a queue of SDL events into batches for single frames: take hands out what this frame may
 * have and swaps the remainder back in as the new queue. ready walks the same hold rules without
 * changing anything, so the two must be altered together. quietFrames_ carries the hold after a
 * Tab from one take to the next.
 */
#include "app/frame/event_order.h"

#include <iterator>

namespace qb::app {

bool isInputEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
        return true;
    default:
        return false;
    }
}

namespace {

// The frame after a Tab moves the focus; the next one is the first that types into the new box.
constexpr int kFramesForAFocusMove = 2;

// Insert counts with no modifier held, since Shift+Insert pastes too; Shift alone makes no chord.
bool isChord(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN && ((event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0 ||
                                         event.key.keysym.scancode == SDL_SCANCODE_INSERT);
}

void freeDrop(SDL_Event& event) {
    if ((event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) && event.drop.file) {
        SDL_free(event.drop.file);
        event.drop.file = nullptr;
    }
}

}  // namespace

EventOrder::~EventOrder() {
    for (SDL_Event& event : events_) freeDrop(event);
}

bool EventOrder::ready(bool holdInput) const {
    if (events_.empty()) return false;
    // With nothing held, take hands out at least the first event, as neither frameEnds nor pressed
    // is set yet.
    if (!holdInput && quietFrames_ == 0) return true;
    bool held = false;
    for (const SDL_Event& event : events_) {
        if (!isInputEvent(event)) return true;
        if (!held && event.type == SDL_KEYUP) return true;
        held = true;
    }
    return false;
}

void EventOrder::take(bool holdInput, const std::function<void(const SDL_Event&)>& handle) {
    // After a Tab the count is 2: the next two calls hold input and lower it to 1 and 0, and the
    // third takes input again.
    if (quietFrames_ > 0) {
        holdInput = true;
        --quietFrames_;
    }
    std::deque<SDL_Event> rest;
    bool pressed = false;
    bool frameEnds = false;
    bool held = false;
    while (!events_.empty()) {
        const SDL_Event event = events_.front();
        events_.pop_front();
        // Held input lets keys go up (ImGui would see them held, and repeat them) until the
        // first other input, which waits with all input after it.
        const bool input = isInputEvent(event);
        if (frameEnds || (holdInput && input && (held || event.type != SDL_KEYUP))) {
            held |= input;
            rest.push_back(event);
            continue;
        }
        // With A down, A up, B down waiting, this frame gets A down and the next one A up and B
        // down. Both halves of A in one frame would hide the press from ImGui.
        if (event.type == SDL_KEYUP && pressed) {
            frameEnds = true;
            rest.push_back(event);
            continue;
        }
        pressed |= event.type == SDL_KEYDOWN;
        handle(event);
        frameEnds = isChord(event);
        if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_TAB) {
            frameEnds = true;
            quietFrames_ = kFramesForAFocusMove;
        }
    }
    events_.swap(rest);
}

void EventOrder::holdPointer(ImGuiIO& io, bool holdInput) {
    // Both loops run over buttons_, so io.MouseDown must be at least as long.
    static_assert(sizeof buttons_ / sizeof buttons_[0] <= sizeof io.MouseDown / sizeof io.MouseDown[0]);
    if (holdInput) {
        io.MousePos = pointer_;
        for (std::size_t i = 0; i < std::size(buttons_); ++i) io.MouseDown[i] = buttons_[i];
        return;
    }
    pointer_ = io.MousePos;
    for (std::size_t i = 0; i < std::size(buttons_); ++i) buttons_[i] = io.MouseDown[i];
}

}  // namespace qb::app

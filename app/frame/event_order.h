#pragma once
// The window's events, taken in the order they came. This ImGui sees the keys once a frame, so
// a frame takes events up to a key that goes up after one went down, or up to a key pressed
// with Ctrl, Alt or the system key (which may start a paste); the rest waits for the next
// frame. Tab moves the keyboard focus in the frame after it, and that frame drops typed
// characters: the input after a Tab waits for the frames the move takes. While input is held
// (a text box paste waits for its text), keys, typed text, the pointer and drops wait with
// everything that came after them (keys that only go up are let go first); the window's other
// events go on.
#include <SDL.h>
#include <imgui.h>

#include <cfloat>
#include <deque>
#include <functional>

namespace qb::app {

class EventOrder {
public:
    EventOrder() = default;
    // Frees what the drops still waiting own.
    ~EventOrder();
    EventOrder(const EventOrder&) = delete;
    EventOrder& operator=(const EventOrder&) = delete;

    // An event that came from SDL, after those that wait.
    void add(const SDL_Event& event) { events_.push_back(event); }
    // True when the next take hands out an event.
    bool ready(bool holdInput) const;
    // Hands the events this frame takes to handle, in order, and keeps the rest.
    void take(bool holdInput, const std::function<void(const SDL_Event&)>& handle);
    // After the back end read the pointer for a frame (it asks SDL where the pointer is now, not
    // where the events put it): while input is held, ImGui sees it as it was before the hold.
    void holdPointer(ImGuiIO& io, bool holdInput);

private:
    std::deque<SDL_Event> events_;
    int quietFrames_ = 0;  // frames that take no input, while the focus moves
    ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
    bool buttons_[5] = {};
};

// Keys, typed text, the pointer and drops.
bool isInputEvent(const SDL_Event& event);

}  // namespace qb::app

#pragma once
// The program's own copies: what ImGui put on the clipboard (the log window's Copy, Ctrl+C and
// Ctrl+X in text boxes), and whether the program still owns the X CLIPBOARD selection. A paste
// of its own copy reads it here: asking another program for it would wait on this very window.
// A text box's paste of another program's text goes to readElsewhere, which reads it beside
// the frames, and takes the text in a later frame from pasteNow.
#include <functional>
#include <optional>
#include <string>

struct SDL_Window;
struct _XDisplay;

namespace qb::app {

class OwnClipboard {
public:
    // Takes over ImGui's clipboard setter (after ImGui's SDL back end has started) for the
    // window; outside X11 it only passes the copies on to SDL.
    explicit OwnClipboard(SDL_Window* window);
    // Gives ImGui its setter back.
    ~OwnClipboard();
    OwnClipboard(const OwnClipboard&) = delete;
    OwnClipboard& operator=(const OwnClipboard&) = delete;

    // The last copy while the program still owns the selection; nothing once another program
    // took it (or before the first copy).
    std::optional<std::string> text() const;

    // Starts the read of another program's clipboard for the text box that pastes; false when
    // it cannot, and SDL reads it then (waiting for the owner).
    std::function<bool()> readElsewhere;
    // The text that came from that read, while the frame that pastes it runs; else nullptr.
    std::function<const char*()> pasteNow;

private:
    static void set(void* self, const char* text);
    static const char* get(void* self);

    _XDisplay* display_ = nullptr;
    unsigned long selection_ = 0;  // the CLIPBOARD atom
    unsigned long owner_ = 0;      // the window that owned it right after the last copy
    std::string text_;
    std::string pasted_;  // what get last handed out
    void (*previousSet_)(void*, const char*) = nullptr;
    const char* (*previousGet_)(void*) = nullptr;
    void* previousUserData_ = nullptr;
};

}  // namespace qb::app

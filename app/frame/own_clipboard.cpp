/*
 * Stands between ImGui's text boxes and SDL's clipboard, keeping a copy of what ImGui puts there.
 * A paste tries four sources in turn: pasteNow, the program's own copy, readElsewhere, and last
 * the getter that was there before.
 */
#include "app/frame/own_clipboard.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <imgui.h>

namespace qb::app {

OwnClipboard::OwnClipboard(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Without X11 display_ stays null, so text() gives nothing.
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        display_ = info.info.x11.display;
        selection_ = XInternAtom(display_, "CLIPBOARD", False);
    }
    ImGuiIO& io = ImGui::GetIO();
    previousSet_ = io.SetClipboardTextFn;
    previousGet_ = io.GetClipboardTextFn;
    previousUserData_ = io.ClipboardUserData;
    io.SetClipboardTextFn = &OwnClipboard::set;
    io.GetClipboardTextFn = &OwnClipboard::get;
    // ImGui now holds this object's address, so it must be destroyed before the ImGui context.
    io.ClipboardUserData = this;
}

OwnClipboard::~OwnClipboard() {
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = previousSet_;
    io.GetClipboardTextFn = previousGet_;
    io.ClipboardUserData = previousUserData_;
}

void OwnClipboard::set(void* self, const char* text) {
    auto& own = *static_cast<OwnClipboard*>(self);
    // If SDL refuses, the owner becomes None and text() will not offer the stored copy.
    const bool set = SDL_SetClipboardText(text) == 0;
    own.text_ = text ? text : "";
    // SDL serves the selection from a window of its own: the one that owns it now.
    own.owner_ = set && own.display_ ? XGetSelectionOwner(own.display_, own.selection_) : None;
}

const char* OwnClipboard::get(void* self) {
    auto& own = *static_cast<OwnClipboard*>(self);
    if (own.pasteNow) {
        if (const char* text = own.pasteNow()) return text;
    }
    if (std::optional<std::string> text = own.text()) {
        // ImGui gets a bare pointer, so the text must outlive this call; the member keeps it until
        // it is next replaced.
        own.pasted_ = std::move(*text);
        return own.pasted_.c_str();
    }
    // Nothing now: the text comes later, typed into the box.
    if (own.readElsewhere && own.readElsewhere()) return nullptr;
    return own.previousGet_ ? own.previousGet_(own.previousUserData_) : nullptr;
}

std::optional<std::string> OwnClipboard::text() const {
    if (!display_ || owner_ == None || XGetSelectionOwner(display_, selection_) != owner_) return std::nullopt;
    return text_;
}

}  // namespace qb::app

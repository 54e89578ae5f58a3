#pragma once
// Ctrl+V in a text box while another program owns the clipboard. Its owner may answer late, so
// the text is read beside the frames and typed into the box that asked once it has come: only
// while that box is still the one being edited, and once Ctrl is up (ImGui takes no typed
// characters while Ctrl is held).
#include <memory>
#include <optional>
#include <string>

struct ImGuiIO;

namespace qb::app {

class App;

class BoxPaste {
public:
    BoxPaste();

    // Starts the read for the box being edited now; false when there is nothing to read with
    // (no xclip on the PATH), and the caller reads the clipboard itself.
    bool start(App& app);
    // Before each frame: types what came into the box that asked, or lets it go when that box
    // is left.
    void deliver(App& app, ImGuiIO& io);

private:
    struct Slot {
        int ticket = 0;
        unsigned box = 0;
        std::optional<std::string> text;
    };
    // Shared with the read's job: a read that ends after the window holds no pointer into it.
    std::shared_ptr<Slot> slot_;
};

}  // namespace qb::app

#pragma once
// Ctrl+V in a text box while another program owns the clipboard. Its owner may answer late, so
// the text is read beside the frames; input that comes meanwhile waits (the frame loop holds
// it) until the text is in the box that asked or the read gave up, and then acts on the box as
// it is now. The text goes in through ImGui's own paste, as one edit.
#include <memory>
#include <optional>
#include <string>

#include "app/ui/text_box_paste.h"

struct ImGuiIO;

namespace qb::app {

class App;

class BoxPaste {
public:
    BoxPaste();

    // Starts the read for the box being edited now; also true while a read already runs (a
    // repeated Ctrl+V adds nothing). False when there is nothing to read with (no xclip on the
    // PATH), and the caller reads the clipboard itself.
    bool start(App& app);
    // From the start of a read until its text is in the box or the read gave up.
    bool waiting() const { return slot_->reading; }
    // Before ImGui's frame: when the text has come and the box that asked is still being edited,
    // this frame pastes it there; a read that gave up or took too long ends the wait.
    void deliver(App& app, ImGuiIO& io, double now);
    // For ImGui's clipboard getter: the text this frame pastes, else nullptr.
    const char* handOut() { return paste_.take(); }
    // After ImGui's frame: the keys as they are, and the log line of what the paste did.
    void endFrame(App& app, ImGuiIO& io);

private:
    struct Slot {
        int ticket = 0;
        unsigned box = 0;
        double startedAt = 0;
        bool reading = false;
        std::optional<std::string> text;  // what the read gave; "" when it gave nothing
    };
    // Shared with the read's job: a read that ends after the window holds no pointer into it.
    std::shared_ptr<Slot> slot_;
    TextBoxPaste paste_;
};

}  // namespace qb::app

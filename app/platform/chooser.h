#pragma once
// The program's one way to ask for a path: zenity when it is on PATH, else the window's own path
// box. Neither waits: zenity runs beside the frame loop and the box is answered on later frames;
// the answer reaches the asker through its callback, from poll() or from the box.
#include <functional>
#include <memory>
#include <string>

#include "app/platform/file_dialogs.h"
#include "app/platform/path_box.h"

namespace qb::app {

class Chooser {
public:
    using OnChosen = PathBox::OnChosen;

    Chooser();
    ~Chooser();
    Chooser(const Chooser&) = delete;
    Chooser& operator=(const Chooser&) = delete;

    // Asks for a path; onChosen runs only when one is chosen. False, asking nothing, while an
    // earlier question is still open: that one stays, and its answer goes to its own asker.
    bool ask(const ChooserRequest& request, OnChosen onChosen);
    // Once per frame: hands zenity's answer to its asker once it has come. Never waits.
    void poll();
    // True while zenity or the box waits for an answer.
    bool busy() const;
    // Ends an open question without an answer.
    void cancel();

    PathBox& box() { return box_; }

private:
    PathBox box_;
    std::unique_ptr<ZenityChooser> zenity_;
    OnChosen onChosen_;
};

}  // namespace qb::app

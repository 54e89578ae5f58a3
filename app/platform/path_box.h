#pragma once
// The window's own path box, asked in place of the file choosers when zenity is missing. It
// holds the state and the rules; the window draws it (title, prompt, text, problem, two buttons).
#include <functional>
#include <string>

#include "app/platform/file_dialogs.h"

namespace qb::app {

class PathBox {
public:
    using OnChosen = std::function<void(const std::string& path)>;

    // Opens the box for the request (replacing one already open), prefilled with its start path.
    void open(ChooserRequest request, OnChosen onChosen);
    bool isOpen() const { return open_; }

    const ChooserRequest& request() const { return request_; }
    // What to type, or the question before a file is replaced.
    std::string prompt() const;
    // The path being typed.
    std::string& text() { return text_; }
    // Why the last accept was refused; empty when it was not.
    const std::string& problem() const { return problem_; }
    // True while the box asks before replacing an existing file.
    bool asksReplace() const { return !replacing_.empty(); }

    // Takes the typed path when it fits the request: calls the callback and closes. Saving adds
    // the extension and asks before replacing a file; accepting that question takes the file.
    void accept();
    // Leaves the replace question for the path again, or closes the box without a path.
    void cancel();

private:
    void choose(std::string path);

    bool open_ = false;
    ChooserRequest request_;
    OnChosen onChosen_;
    std::string text_;
    std::string problem_;
    std::string replacing_;
};

}  // namespace qb::app

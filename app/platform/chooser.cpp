/*
 * Sends a path question to zenity when it is available, else to the window's own box, with one
 * question open at a time. For zenity the callback waits in onChosen_ until poll() finds it
 * finished; the box gets its callback directly.
 */
#include "app/platform/chooser.h"

#include <optional>
#include <utility>

namespace qb::app {

Chooser::Chooser() = default;
Chooser::~Chooser() = default;

bool Chooser::ask(const ChooserRequest& request, OnChosen onChosen) {
    if (busy()) return false;
    if (!nativeChooserAvailable()) {
        box_.open(request, std::move(onChosen));
        return true;
    }
    zenity_ = std::make_unique<ZenityChooser>(request);
    onChosen_ = std::move(onChosen);
    return true;
}

void Chooser::poll() {
    if (!zenity_ || !zenity_->poll()) return;
    // Done before the callback runs, so that the callback may ask again.
    const std::optional<std::string> path = zenity_->path();
    OnChosen onChosen = std::move(onChosen_);
    // A moved-from std::function has unspecified content, so it is emptied explicitly.
    onChosen_ = nullptr;
    zenity_.reset();
    if (path && onChosen) onChosen(*path);
}

bool Chooser::busy() const { return zenity_ != nullptr || box_.isOpen(); }

void Chooser::cancel() {
    zenity_.reset();
    onChosen_ = nullptr;
    while (box_.isOpen()) box_.cancel();
}

}  // namespace qb::app

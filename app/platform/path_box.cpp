/*
 * Checks a typed path against the file system and hands an accepted one to a callback. open()
 * stores the request; accept() checks the text by the kind of request and then sets problem_,
 * turns to the replace question or calls choose(), which closes the box. A non-empty replacing_
 * marks the question, during which accept() takes the stored path and cancel() goes back to
 * typing.
 */
#include "app/platform/path_box.h"

#include <filesystem>
#include <system_error>

#include "core/helpers.h"

namespace qb::app {

namespace {

namespace fs = std::filesystem;

// A failed lookup counts as "no folder" instead of throwing.
bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::path(path), error);
}

bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(fs::path(path), error);
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::path(path), error);
}

}  // namespace

void PathBox::open(ChooserRequest request, OnChosen onChosen) {
    open_ = true;
    request_ = std::move(request);
    onChosen_ = std::move(onChosen);
    text_ = request_.startPath;
    problem_.clear();
    replacing_.clear();
}

std::string PathBox::prompt() const {
    if (asksReplace()) return replaceQuestion(replacing_);
    switch (request_.kind) {
        case ChooserKind::OpenFile: return "Path of the file to open:";
        case ChooserKind::SaveFile: return "Path to save to:";
        case ChooserKind::Folder: return "Path of the folder:";
    }
    return "";
}

void PathBox::accept() {
    if (!open_) return;
    if (asksReplace()) {
        choose(replacing_);
        return;
    }
    const std::string path = trim(text_);
    problem_.clear();
    if (path.empty()) {
        problem_ = "Type a path first.";
        return;
    }
    switch (request_.kind) {
        case ChooserKind::OpenFile:
            if (isFile(path)) return choose(path);
            problem_ = isFolder(path) ? "That is a folder." : "No such file.";
            return;
        case ChooserKind::Folder:
            if (isFolder(path)) return choose(path);
            problem_ = "No such folder.";
            return;
        case ChooserKind::SaveFile: {
            const std::string full = withExtension(path, request_.extension);
            const std::size_t separator = full.rfind('/');
            // The folder keeps its "/", so "/a.txt" is checked against "/" and a bare name against
            // the current folder.
            const std::string folder = separator == std::string::npos ? "." : full.substr(0, separator + 1);
            if (!isFolder(folder)) {
                problem_ = "No such folder.";
            } else if (isFolder(full)) {
                problem_ = "That is a folder.";
            } else if (exists(full)) {
                // The typed text takes the extension too, so cancelling the question shows the
                // full name.
                text_ = full;
                replacing_ = full;
            } else {
                choose(full);
            }
            return;
        }
    }
}

void PathBox::cancel() {
    if (asksReplace()) {
        replacing_.clear();
        return;
    }
    open_ = false;
    onChosen_ = nullptr;
}

// Takes the path by value: accept() passes replacing_, which the reset below clears.
void PathBox::choose(std::string path) {
    // Closed before the callback runs, so that the callback may open the box again.
    OnChosen onChosen = std::move(onChosen_);
    *this = PathBox{};
    if (onChosen) onChosen(path);
}

}  // namespace qb::app

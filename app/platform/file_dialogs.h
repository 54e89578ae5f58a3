#pragma once
// File and folder choosers through zenity. Every chooser takes and returns UTF-8 paths and
// gives nothing on cancel or failure; none reports an error. Without zenity on PATH the
// window asks with its own path box (PathBox) for the same request.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"

namespace qb::app {

enum class ChooserKind { OpenFile, SaveFile, Folder };

// One question for a path, for zenity or the window's path box.
struct ChooserRequest {
    ChooserKind kind = ChooserKind::OpenFile;
    std::string title;
    std::string startPath;              // prefilled path, or a folder ending in "/"; empty: the default
    std::string filterLabel;            // label of the first filter; no filter when empty
    std::vector<std::string> patterns;  // its globs, "*.html"
    std::string extension;              // saving: added when the name lacks it (no dot); empty: none
};

// The requests of the program's choosers.
ChooserRequest articleRequest();
ChooserRequest exportRequest(const std::string& lastExportDir, const std::string& suggestedName, OutputFormat format);
ChooserRequest openFileRequest(const std::string& title, const std::string& filterLabel, const std::string& pattern);
ChooserRequest saveFileRequest(const std::string& title, const std::string& filterLabel, const std::string& pattern,
                               const std::string& defaultPath);
ChooserRequest folderRequest(const std::string& title);

// zenity's argument vector for the request, the program name first.
std::vector<std::string> zenityChooserArgs(const ChooserRequest& request);

// The path with "." + extension added unless its file name already ends so (any letter case).
std::string withExtension(const std::string& path, const std::string& extension);

// The question asked before an existing file is replaced.
std::string replaceQuestion(const std::string& path);

// Stores the folder of a chosen export path as the last export folder; true when it changed.
// A path without "/" or "\\", or with an empty folder part, changes nothing.
bool rememberExportDir(std::string& lastExportDir, const std::string& chosenPath);

// True when zenity can be started; otherwise the window's path box stands in.
bool nativeChooserAvailable();

class ChildProcess;

// One question to zenity, running beside the caller: poll() looks at it without waiting. Saving
// adds the extension when the name lacks it and then asks before an existing file is replaced
// (a "no" opens the chooser again); zenity asks itself for a name typed with its extension.
// A run still open when the object goes is ended without an answer.
class ZenityChooser {
public:
    explicit ZenityChooser(ChooserRequest request);
    ~ZenityChooser();
    ZenityChooser(const ZenityChooser&) = delete;
    ZenityChooser& operator=(const ZenityChooser&) = delete;

    // True once the question is over; path() then holds the answer. waitMs as ChildProcess::poll.
    bool poll(int waitMs = 0);
    // The chosen path; nothing on cancel or failure, and while the question is open.
    const std::optional<std::string>& path() const { return path_; }

private:
    void choose();
    void askReplace(const std::string& full);
    void end(std::optional<std::string> path);

    ChooserRequest request_;
    std::unique_ptr<ChildProcess> run_;
    std::string replacing_;  // the file the running question is about; empty while choosing
    bool done_ = false;
    std::optional<std::string> path_;
};

}  // namespace qb::app

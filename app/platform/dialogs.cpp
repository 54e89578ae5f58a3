/*
 * Asks for paths by running zenity and reading the answer from its standard output, and opens
 * paths with xdg-open. The dialog functions build titles and filters and go through chooseFile to
 * runForOutput, which blocks the calling thread until the dialog closes. A cancelled dialog, a
 * failed start and an empty answer all come back as nothing. The two save functions then add a
 * missing extension.
 */
#include "app/platform/dialogs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "app/core/app.h"
#include "app/core/labels.h"
#include "app/core/path_parts.h"
#include "core/helpers.h"

extern char** environ;

namespace qb::app {

namespace {

// Runs the program found in PATH with the arguments (no shell, so names from article titles
// stay names); its standard output when it ends with 0, nothing otherwise.
std::optional<std::string> runForOutput(const std::vector<std::string>& args) {
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the started program; the copy made on
    // descriptor 1 does not carry the flag and stays open there.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    // The pointers lead into args, which must stay unchanged until the spawn has returned.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, with 0 for success.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (failed == 0) {
        char buffer[4096];
        // End of file can come only because the parent's write end is already closed. Reading to
        // the end before waiting also keeps a child with much output from blocking on a full pipe.
        for (;;) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    ::close(out[0]);
    if (failed != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal counts as no answer, like a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

// zenity's filter: "label | glob glob".
std::string zenityFilter(const std::string& label, const std::string& pattern) {
    // The label "Images" with "*.png;*.jpg" gives "--file-filter=Images (*.png;*.jpg) | *.png
    // *.jpg"; empty pieces, as after a trailing ";", are skipped.
    std::string globs;
    for (const std::string& glob : splitAt(pattern, ';')) {
        if (glob.empty()) continue;
        if (!globs.empty()) globs += ' ';
        globs += glob;
    }
    return "--file-filter=" + label + " (" + pattern + ") | " + globs;
}

const std::string kAllFiles = "--file-filter=All files (*.*) | *";

std::optional<std::string> chooseFile(const std::string& title, std::vector<std::string> extra) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + title};
    args.insert(args.end(), extra.begin(), extra.end());
    return runForOutput(args);
}

// The extension of the pattern's last glob after its last ".", when it is a plain one.
std::string defaultExtension(const std::string& pattern) {
    // "*.html;*.htm" gives "htm", while "*.*" gives "" because a wildcard is no extension to
    // append.
    const std::size_t dot = pattern.rfind('.');
    if (dot == std::string::npos) return "";
    const std::string ext = pattern.substr(dot + 1);
    return ext.find_first_of("*?[]; ") == std::string::npos ? ext : "";
}

std::string withExtension(const std::string& path, const std::string& ext) {
    // Only the file name is searched for a dot: with "epub", "/a.b/report" becomes
    // "/a.b/report.epub", but "/a/report.v2" stays as it is.
    if (ext.empty() || baseNameOf(path).find('.') != std::string::npos) return path;
    return path + "." + ext;
}

}  // namespace

std::optional<std::string> saveDialog(App& app, const std::string& suggestedName, OutputFormat format) {
    const std::string bare = formatExtension(format);
    // A reference into the settings, so it changes with the assignment below; the comparison with
    // the chosen folder has to come first.
    const std::string& folder = app.settings.lastExportDir;
    const std::string start = folder.empty() ? suggestedName : joinPath(folder, suggestedName);
    std::optional<std::string> path =
        chooseFile("Export", {"--save", "--confirm-overwrite", "--filename=" + start,
                              zenityFilter(outputFormatLabel(format), "*." + bare), kAllFiles});
    if (!path) return std::nullopt;
    *path = withExtension(*path, bare);
    const std::size_t cut = path->find_last_of("/\\");
    if (cut != std::string::npos) {
        const std::string chosenFolder = path->substr(0, cut);
        // A file directly under "/" leaves an empty folder, which is not remembered, as empty
        // stands for no folder yet. An unchanged folder does not mark the settings dirty.
        if (!chosenFolder.empty() && chosenFolder != folder) {
            app.settings.lastExportDir = chosenFolder;
            app.markSettingsDirty(false);
        }
    }
    return path;
}

std::optional<std::string> openArticleDialog() {
    return chooseFile("Open article",
                      {"--file-filter=Articles (*.html;*.htm;*.md;*.txt) | *.html *.htm *.xhtml *.md *.markdown *.txt",
                       kAllFiles});
}

std::optional<std::string> openFileDialog(const std::string& title, const std::string& filterLabel,
                                          const std::string& pattern) {
    return chooseFile(title, {zenityFilter(filterLabel, pattern), kAllFiles});
}

std::optional<std::string> saveFileDialog(const std::string& title, const std::string& filterLabel,
                                          const std::string& pattern, const std::string& defaultPath) {
    std::optional<std::string> path = chooseFile(
        title, {"--save", "--confirm-overwrite", "--filename=" + defaultPath, zenityFilter(filterLabel, pattern), kAllFiles});
    // The extension comes from the pattern's last glob, so the order of globs decides what a bare
    // name receives.
    if (path) *path = withExtension(*path, defaultExtension(pattern));
    return path;
}

std::optional<std::string> browseFolderDialog(const std::string& title) {
    return chooseFile(title, {"--directory"});
}

void shellOpen(const std::string& path) {
    const char* argv[] = {"xdg-open", path.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
    // Reaped in the background so that no zombie stays behind; nothing waits for it.
    std::thread([pid] {
        // The thread holds its own copy of pid, since shellOpen may return before the program
        // ends; the exit status is not used.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace qb::app

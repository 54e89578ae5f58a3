/*
 * Turns a question for a path into a zenity command line and follows it to an answer. The request
 * builders fill a ChooserRequest, zenityChooserArgs() makes arguments of it, and ZenityChooser
 * runs them as a child process that moves on only when poll() is called. A save can take several
 * runs: the chooser, a question about an existing file, and the chooser again after a "no".
 * replacing_ tells which of the two is running.
 */
#include "app/platform/file_dialogs.h"

#include <filesystem>
#include <system_error>

#include "app/core/labels.h"
#include "app/core/path_parts.h"
#include "app/platform/process_run.h"
#include "core/helpers.h"

namespace qb::app {

namespace {

constexpr const char* kZenity = "zenity";

// The globs of a ";"-separated pattern, each also in upper case (GTK matches letter case).
std::vector<std::string> globsOf(const std::string& pattern) {
    std::vector<std::string> globs;
    for (const std::string& piece : splitAt(pattern, ';')) {
        const std::string glob = trim(piece);
        // A trailing or doubled ";" leaves an empty piece, which must not become a glob.
        if (glob.empty()) continue;
        globs.push_back(glob);
        std::string upper = glob;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // "*.ttf;*.otf" gives *.ttf, *.TTF, *.otf and *.OTF; a glob that has no lower-case letters
        // is listed once.
        if (upper != glob) globs.push_back(upper);
    }
    return globs;
}

ChooserRequest fileRequest(ChooserKind kind, const std::string& title, const std::string& label,
                           const std::string& pattern) {
    ChooserRequest request;
    request.kind = kind;
    request.title = title;
    request.filterLabel = label + " (" + pattern + ")";
    request.patterns = globsOf(pattern);
    return request;
}

// The error_code overload does not throw for a failed lookup; such a path counts as not existing.
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error);
}

}  // namespace

ChooserRequest articleRequest() {
    ChooserRequest request;
    request.kind = ChooserKind::OpenFile;
    request.title = "Open article";
    // The label is only text. The globs below decide what is shown, and they also take .xhtml and
    // .markdown.
    request.filterLabel = "Articles (*.html;*.htm;*.md;*.txt)";
    request.patterns = globsOf("*.html;*.htm;*.xhtml;*.md;*.markdown;*.txt");
    return request;
}

ChooserRequest exportRequest(const std::string& lastExportDir, const std::string& suggestedName, OutputFormat format) {
    const std::string extension = formatExtension(format);
    ChooserRequest request;
    request.kind = ChooserKind::SaveFile;
    request.title = "Export";
    request.filterLabel = outputFormatLabel(format) + " (*." + extension + ")";
    request.patterns = globsOf("*." + extension);
    request.extension = extension;
    // The folder ends in "/", so that the chooser opens inside it even without a name.
    std::string folder = lastExportDir;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // "/home/USER/books" and "a.epub" give "/home/USER/books/a.epub"; without a last folder the
    // bare name is the start path.
    request.startPath = folder + suggestedName;
    return request;
}

ChooserRequest openFileRequest(const std::string& title, const std::string& filterLabel, const std::string& pattern) {
    return fileRequest(ChooserKind::OpenFile, title, filterLabel, pattern);
}

ChooserRequest saveFileRequest(const std::string& title, const std::string& filterLabel, const std::string& pattern,
                               const std::string& defaultPath) {
    ChooserRequest request = fileRequest(ChooserKind::SaveFile, title, filterLabel, pattern);
    // The last dot of the whole pattern counts: "*.json" gives "json", "*.ttf;*.otf" gives "otf".
    // Without a dot the extension stays empty and nothing is added to the name.
    const std::size_t dot = pattern.rfind('.');
    if (dot != std::string::npos) request.extension = pattern.substr(dot + 1);
    request.startPath = defaultPath;
    return request;
}

ChooserRequest folderRequest(const std::string& title) {
    ChooserRequest request;
    request.kind = ChooserKind::Folder;
    request.title = title;
    return request;
}

std::vector<std::string> zenityChooserArgs(const ChooserRequest& request) {
    // An option and its value form one argument, so spaces and quotes in a title or path need no
    // escaping.
    std::vector<std::string> args{kZenity, "--file-selection", "--title=" + request.title};
    if (request.kind == ChooserKind::Folder) args.push_back("--directory");
    if (request.kind == ChooserKind::SaveFile) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!request.startPath.empty()) args.push_back("--filename=" + request.startPath);
    // For the label "Theme files (*.json)" the argument becomes "--file-filter=Theme files
    // (*.json) | *.json *.JSON". The second filter lets the user get past the first.
    if (request.kind != ChooserKind::Folder && !request.filterLabel.empty()) {
        std::string filter = "--file-filter=" + request.filterLabel + " |";
        for (const std::string& glob : request.patterns) filter += " " + glob;
        args.push_back(filter);
        args.push_back("--file-filter=All files (*) | *");
    }
    return args;
}

// "notes" with "json" becomes "notes.json", and "notes.v2" becomes "notes.v2.json", since only a
// matching ending counts.
std::string withExtension(const std::string& path, const std::string& extension) {
    if (extension.empty() || extensionOf(path) == toLowerAscii(extension)) return path;
    return path + "." + extension;
}

std::string replaceQuestion(const std::string& path) {
    return "A file named \"" + baseNameOf(path) + "\" already exists. Replace it?";
}

bool rememberExportDir(std::string& lastExportDir, const std::string& chosenPath) {
    const std::size_t separator = chosenPath.find_last_of("/\\");
    if (separator == std::string::npos || separator == 0) return false;
    // The separator is left off, so "/home/USER/a.epub" stores "/home/USER"; exportRequest() puts
    // it back.
    const std::string folder = chosenPath.substr(0, separator);
    if (folder == lastExportDir) return false;
    lastExportDir = folder;
    return true;
}

bool nativeChooserAvailable() { return onPath(kZenity); }

// Without zenity the object is finished from the start and looks just like a cancel, so a caller
// that wants the path box has to ask nativeChooserAvailable() itself.
ZenityChooser::ZenityChooser(ChooserRequest request) : request_(std::move(request)) {
    if (!nativeChooserAvailable()) {
        done_ = true;
        return;
    }
    choose();
}

// Defined here because the header only declares ChildProcess, and unique_ptr needs the complete
// type to delete it.
ZenityChooser::~ZenityChooser() = default;

void ZenityChooser::choose() {
    // Cleared so that poll() reads the next result as a chosen path and not as the answer to a
    // question.
    replacing_.clear();
    run_ = std::make_unique<ChildProcess>(zenityChooserArgs(request_));
}

void ZenityChooser::askReplace(const std::string& full) {
    replacing_ = full;
    // --no-markup keeps "&" or "<" in a file name from being read as markup.
    run_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        kZenity, "--question", "--no-markup", "--title=" + request_.title, "--text=" + replaceQuestion(full)});
}

void ZenityChooser::end(std::optional<std::string> path) {
    run_.reset();
    done_ = true;
    path_ = std::move(path);
}

bool ZenityChooser::poll(int waitMs) {
    // run_ is null once done_ is set, so this test has to come first.
    if (done_) return true;
    if (!run_->poll(waitMs)) return false;
    // This refers into *run_. choose(), askReplace() and end() replace or drop that object, so run
    // must not be read after them.
    const ProcessResult& run = run_->result();
    // zenity exits with 0 for OK or Yes; a cancel, a failed start and a killed run all count as
    // no.
    const bool yes = run.finished && run.exitCode == 0;
    if (!replacing_.empty()) {
        // A "no" asks for a name again, starting at the one refused.
        if (yes) {
            end(replacing_);
        } else {
            request_.startPath = replacing_;
            choose();
        }
        // Still false after a "no", because choose() has started a new run.
        return done_;
    }
    std::string path = yes ? run.out : "";
    // zenity ends its answer with a newline. Only that one character goes, so spaces in the name
    // stay.
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) {
        end(std::nullopt);
    } else if (request_.kind != ChooserKind::SaveFile) {
        end(path);
    } else if (const std::string full = withExtension(path, request_.extension); full == path || !exists(full)) {
        // zenity has asked already about the name it returned.
        end(full);
    } else {
        // The name with the added extension is one zenity has not seen: "notes" was typed, but
        // "notes.json" is on disk.
        askReplace(full);
    }
    return done_;
}

}  // namespace qb::app

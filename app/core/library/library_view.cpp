/*
 * Computes the selection and the row texts of the library window from data already in memory. Only
 * clickLibraryRow changes the App; the others read their arguments and return new values. The pack
 * functions accept a null files pointer and then leave out or replace what it would have supplied.
 */
#include "app/core/library/library_view.h"

#include <cstdint>

#include "app/core/app.h"
#include "app/core/labels.h"
#include "core/text_characters.h"
#include "output/file_names.h"

namespace qb::app {

std::vector<std::string> selectedLibraryIds(const App& app) {
    std::vector<std::string> ids;
    if (app.librarySelection.empty()) return ids;
    // Walking the entries instead of the selection set gives table order, and leaves out selected
    // ids that are not listed.
    for (const LibraryEntry& entry : app.libraryEntries) {
        if (app.librarySelection.count(entry.article.id)) ids.push_back(entry.article.id);
    }
    return ids;
}

void clickLibraryRow(App& app, const std::string& id, bool ctrl) {
    if (!ctrl) {
        app.librarySelection = {id};
    } else if (!app.librarySelection.erase(id)) {
        // erase returns how many ids it removed: 1 means the row was selected and is now off, 0
        // means it was not and is added here.
        app.librarySelection.insert(id);
    }
}

std::string sendsText(const LibraryEntry& entry) {
    int ok = 0;
    for (const TransferRecord& record : entry.transfers) ok += record.ok ? 1 : 0;
    // Three records of which two are ok give "2/3"; an entry without records gives "0/0".
    return std::to_string(ok) + "/" + std::to_string(entry.transfers.size());
}

std::string packCountsLine(const Pack& pack) {
    std::int64_t articles = 0;
    std::int64_t words = 0;
    for (const PackPage& page : pack.pages) {
        // Pages that are not done or hold no article add neither to the articles nor to the words.
        if (page.state != PackPageState::done || !page.article) continue;
        ++articles;
        words += page.article->wordCount;
    }
    return std::string(pack.kind == PackKind::wikipedia ? "wikipedia pack" : "web pack") + " - " +
           countOf(articles, "article", "articles") + " - " + countOf(words, "word", "words");
}

std::string packSavedLine(const Pack& pack, const store::PackTransfers* files) {
    std::string line = "saved " + firstCharacters(pack.updatedAt, 16);
    if (files && !files->fileName.empty()) line += " - " + files->fileName;
    return line;
}

std::string packLastSendLine(const store::PackTransfers* files, bool* lastSendOk) {
    // This return leaves lastSendOk unwritten, so the caller must not read it after an empty line
    // unless it set a value first.
    if (!files || files->transfers.empty()) return "";
    const TransferRecord& last = files->transfers.back();
    if (lastSendOk) *lastSendOk = last.ok;
    return "last send: " + firstCharacters(last.at, 16) + " via " + transportMethodName(last.method) + " to " +
           last.deviceName + ", " + (last.ok ? "ok" : "failed");
}

std::string packReexportName(const Pack& pack, const store::PackTransfers* files) {
    if (files && !files->fileName.empty()) return files->fileName;
    return output::sanitizeFilename(pack.title, FilenameSettings{}) + ".epub";  // "{title}", 80, as typed
}

}  // namespace qb::app

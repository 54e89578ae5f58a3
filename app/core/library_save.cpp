/*
 * Writes a sent article into the library store as an entry followed by its transfer record,
 * turning an exception from the store into a log line so that it stays inside this function.
 */
#include "app/core/library_save.h"

#include <exception>

#include "core/helpers.h"
#include "store/library_store.h"

namespace qb::app {

void storeSendInLibrary(const JobCtx& ctx, const Article& article, const OutputFile& file,
                        const std::map<std::string, std::string>* images, const TransferRecord& record) {
    try {
        LibraryEntry entry;
        entry.article = article;
        entry.fileName = file.fileName;
        entry.lastFormat = file.format;
        entry.updatedAt = nowIso8601();
        store::saveLibraryEntry(entry, images);
        // Runs only after the entry is saved, so an exception there skips the record too.
        store::addTransferRecord(article.id, record);
    } catch (const std::exception& e) {
        ctx.log(std::string("Library save failed: ") + e.what());
    }
}

}  // namespace qb::app

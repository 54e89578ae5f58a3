/*
 * Wraps the store's reads so that callers get articles with current word counts. The count is
 * corrected on the loaded copy and nothing is written back here, so it is worked out again on the
 * next read.
 */
#include "app/core/library/stored_counts.h"

#include "core/output_text.h"
#include "extract/document/node_text.h"
#include "store/library_store.h"
#include "store/pack_store.h"

namespace qb::app {

namespace {

void recountPack(Pack& pack) {
    // A page may have no article, for which there is nothing to count.
    for (PackPage& page : pack.pages)
        if (page.article) recountStoredWords(*page.article);
}

}  // namespace

void recountStoredWords(Article& article) {
    // Bodies without such letters return early and keep the stored count, which spares them the
    // HTML word count.
    if (measureText(article.bodyHtml).thaiLikeLetters == 0) return;
    article.wordCount = extract::detail::countHtmlWords(article.bodyHtml);
}

std::optional<LibraryEntry> loadCountedEntry(const std::string& id) {
    std::optional<LibraryEntry> entry = store::loadLibraryEntry(id);
    if (entry) recountStoredWords(entry->article);
    return entry;
}

std::vector<LibraryEntry> listCountedEntries() {
    std::vector<LibraryEntry> entries = store::listLibraryEntries();
    for (LibraryEntry& entry : entries) recountStoredWords(entry.article);
    return entries;
}

std::optional<Pack> loadCountedPack(const std::string& id) {
    std::optional<Pack> pack = store::loadPack(id);
    if (pack) recountPack(*pack);
    return pack;
}

std::vector<Pack> listCountedPacks() {
    std::vector<Pack> packs = store::listPacks();
    for (Pack& pack : packs) recountPack(pack);
    return packs;
}

}  // namespace qb::app

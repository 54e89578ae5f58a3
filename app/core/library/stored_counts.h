#pragma once
// Library entries and packs as the window reads them: articles stored while Thai, Lao, Khmer
// and Myanmar text still counted one word per run carry the count of today's rule.
#include <optional>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/device.h"
#include "core/pack.h"

namespace qb::app {

// Counts the words of a body that holds Thai-like letters again; other articles keep theirs.
void recountStoredWords(Article& article);

// The store's reads, each article recounted.
std::optional<LibraryEntry> loadCountedEntry(const std::string& id);
std::vector<LibraryEntry> listCountedEntries();
std::optional<Pack> loadCountedPack(const std::string& id);
std::vector<Pack> listCountedPacks();

}  // namespace qb::app

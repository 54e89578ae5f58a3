/*
 * Joins author names into one string, comparing them by folded key but writing each as given.
 */
#include "extract/metadata/author_names.h"

#include "extract/metadata/byline_words.h"

namespace qb::extract::detail {

void AuthorNames::add(std::string_view name, std::string_view joiner) {
    if (full_ || name.empty()) return;
    // Tested before the repeat check, so even a repeated name that would not fit closes the list.
    if (text_.size() + joiner.size() + name.size() > kMaxAuthorBytes) {
        full_ = true;
        return;
    }
    std::string key = foldedWord(name);
    if (key.empty() || !seen_.insert(std::move(key)).second) return;
    if (!text_.empty()) text_ += joiner;
    text_ += name;
}

}  // namespace qb::extract::detail

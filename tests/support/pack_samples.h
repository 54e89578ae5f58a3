#pragma once
#include <string>

#include "core/pack.h"

// Pack pages for the tests of the pack book.
namespace qbtest {

// A page in the given state, without an article.
qb::PackPage packPage(const std::string& key, const std::string& title, const std::string& url,
                      qb::PackPageState state);

// A done page holding an article with the title, the URL as its source and the body.
qb::PackPage articlePage(const std::string& key, const std::string& title, const std::string& url,
                         const std::string& bodyHtml);

}  // namespace qbtest

#pragma once
#include "spider/wiki_request.h"

#include <string>

namespace qb::spider {

// One article as the pack page fetch receives it.
struct WikiPage {
    std::string html;  // a small UTF-8 page: title, h1#firstHeading, div#mw-content-text
    std::string url;   // the canonical article URL (the target's after a redirect)
};

// Fetches one article through the parse API of its language, redirects followed. The
// caller paces the call. Throws CancelledError, or std::runtime_error with a sentence for
// the user.
WikiPage fetchWikiPage(const std::string& url, const CancelFlag* cancel, const WaitCallback& onWait);

}  // namespace qb::spider

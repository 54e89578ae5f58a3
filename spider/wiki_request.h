#pragma once
#include "extract/fetch/http.h"
#include "spider/cancel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qb::spider {

// Told of each rate-limit wait (in whole seconds) before it begins; may be empty.
using WaitCallback = std::function<void(int)>;

// Name and value pairs of one API request, in URL order.
using ApiParams = std::vector<std::pair<std::string, std::string>>;

// The pacing of one scan or fetch run: wait() right before each request. The first wait
// returns at once, every later one sleeps delayMs first.
struct RequestPacer {
    std::int32_t delayMs = 0;
    const CancelFlag* cancel = nullptr;
    bool first = true;

    // Throws CancelledError when the flag is set (on the first call too).
    void wait();
};

// One MediaWiki API request of a language edition: the parameters percent-encoded in
// order, then format=json&formatversion=2. Returns the answer, always a JSON object.
// Throws CancelledError, or std::runtime_error with a sentence for the user on a failed
// request, an HTTP error status, a body that is no JSON object and an "error" answer.
nlohmann::json wikiApi(const std::string& lang, const ApiParams& params, const CancelFlag* cancel,
                       const WaitCallback& onWait);

}  // namespace qb::spider

namespace qb::spider::detail {

// One GET through the HTTP layer with a 20 s limit: an API request (JSON, retried on 429
// and 503, onWait told of the waits) when json is set, else a page download (HTML, one
// attempt). A failed transfer is a result, not an exception; a cancel throws.
qb::extract::HttpResult httpGet(const std::string& url, const CancelFlag* cancel, const WaitCallback& onWait,
                                bool json);

}  // namespace qb::spider::detail

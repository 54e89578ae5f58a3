/*
 * Carries requests to Wikipedia, from the pause between them to the checked JSON answer. wikiApi
 * builds the URL, sends it through httpGet and turns each kind of failure into its own message.
 * Cancelling is tested before and after the transfer. The pacer is not called here, so callers
 * must wait on it themselves before a request.
 */
#include "spider/wiki_request.h"

#include "extract/text/text_utils.h"
#include "extract/wiki/wiki_api.h"

#include <stdexcept>

namespace qb::spider {

void RequestPacer::wait() {
    throwIfCancelled(cancel);
    if (first) {
        first = false;
        return;
    }
    // The pause is the full delay, whatever time has passed since the last request.
    if (delayMs > 0) sleepCancellable(delayMs, cancel);
}

namespace detail {

qb::extract::HttpResult httpGet(const std::string& url, const CancelFlag* cancel, const WaitCallback& onWait,
                                bool json) {
    throwIfCancelled(cancel);
    // Passed by address, so it has to live until the transfer returns.
    const qb::extract::CancelTest test = [cancel] { return isCancelled(cancel); };
    constexpr int kTimeoutSeconds = 20;
    qb::extract::HttpResult result = json ? qb::extract::httpGetJson(url, &test, kTimeoutSeconds, onWait)
                                          : qb::extract::fetchPage(url, &test, kTimeoutSeconds);
    // A cancel during the transfer ends in an exception here, and the result is dropped even if it
    // arrived complete.
    throwIfCancelled(cancel);
    return result;
}

}  // namespace detail

namespace {

// Prefers the readable info text, then the code; an empty info counts as absent.
std::string apiErrorReason(const nlohmann::json& error) {
    if (!error.is_object()) return "unknown";
    auto info = error.find("info");
    if (info != error.end() && info->is_string() && !info->get_ref<const std::string&>().empty())
        return info->get<std::string>();
    auto code = error.find("code");
    if (code != error.end() && code->is_string()) return code->get<std::string>();
    return "unknown";
}

}  // namespace

nlohmann::json wikiApi(const std::string& lang, const ApiParams& params, const CancelFlag* cancel,
                       const WaitCallback& onWait) {
    throwIfCancelled(cancel);
    // The one place that builds API endpoints refuses anything but a plain language code,
    // so no request can be steered to another host.
    std::string url = qb::extract::wikiApiUrl(lang);
    if (url.empty()) throw std::runtime_error("The request to Wikipedia failed: \"" + lang + "\" is not a language code.");
    url += "?";
    for (const auto& [name, value] : params) {
        url += qb::extract::detail::encodeUriComponent(name);
        url += "=";
        url += qb::extract::detail::encodeUriComponent(value);
        url += "&";
    }
    // Each parameter above ends in "&", so this can follow directly. Format version 2 delivers the
    // page text as a plain string, which the readers of the answer test for.
    url += "format=json&formatversion=2";

    const qb::extract::HttpResult r = detail::httpGet(url, cancel, onWait, true);
    if (!r.ok) {
        if (r.status != 0) throw std::runtime_error("Wikipedia answered with HTTP " + std::to_string(r.status) + ".");
        throw std::runtime_error("The request to Wikipedia failed: " + r.error);
    }
    // With exceptions turned off, broken JSON yields a discarded value, which is no object either,
    // so one test covers both cases.
    nlohmann::json answer = nlohmann::json::parse(r.body, nullptr, false);
    if (!answer.is_object()) throw std::runtime_error("Wikipedia sent a response that is not JSON.");
    auto error = answer.find("error");
    // fetchWikiPage recognises this message by its opening words; change both together.
    if (error != answer.end()) throw std::runtime_error("Wikipedia API error: " + apiErrorReason(*error));
    return answer;
}

}  // namespace qb::spider

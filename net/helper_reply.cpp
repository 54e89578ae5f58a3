/*
 * Turns the outcome of a helper route into an HTTP reply and judges the request headers that tell
 * who is calling. A route body runs inside runRoute, which hands what it throws to voduZiror, and
 * that writes through sendJson, so success and failure share one JSON form. The header checks
 * depend on their arguments alone and keep no state.
 */
#include "net/helper_reply.h"

#include "core/helpers.h"
#include "net/transfer.h"

namespace qb::net {

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void voduZiror(httplib::Response& res, const HelperFail& failure) {
    sendJson(res, failure.httpStatus,
             nlohmann::json{{"ok", false}, {"error", failure.message}, {"code", errorKindKey(failure.kind)}});
}

HelperFail busyFailure() { return HelperFail{7, "The helper is busy; try again in a moment.", 503}; }

// The inner try answers a failure as JSON; the outer one catches what building that answer throws,
// since an exception leaving a noexcept function would end the process.
void runRoute(httplib::Response& res, const std::function<void()>& body) noexcept {
    try {
        try {
            body();
        } catch (const HelperFail& failure) {
            voduZiror(res, failure);
        } catch (const std::exception& e) {
            voduZiror(res, HelperFail{7, std::string("Helper error: ") + e.what(), 500});
        } catch (...) {
            voduZiror(res, HelperFail{7, "Helper error.", 500});
        }
    } catch (...) {
        // Even the failure reply could not be made (out of memory): a bare 500.
        res.status = 500;
        res.body.clear();
    }
}

namespace {

// ":" followed by one to five ASCII digits.
bool isPortSuffix(std::string_view rest) {
    return rest.size() >= 2 && rest.size() <= 6 && rest.front() == ':' &&
           rest.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace

bool isAllowedOrigin(const std::string& origin, const std::vector<std::string>& allowed) {
    if (origin.empty() || origin == "null") return false;
    // Copied because trailing slashes are cut off here; an entry of slashes alone becomes empty
    // and is skipped.
    for (std::string entry : allowed) {
        while (!entry.empty() && entry.back() == '/') entry.pop_back();
        if (entry.empty() || entry == "null") continue;
        if (entry == origin) return true;
        if ((entry == "http://localhost" || entry == "http://127.0.0.1") && origin.size() > entry.size() &&
            origin.compare(0, entry.size(), entry) == 0 && isPortSuffix(std::string_view(origin).substr(entry.size())))
            return true;
    }
    return false;
}

bool isLoopbackHost(const std::string& hostHeader) {
    const std::string h = toLowerAscii(trim(hostHeader));
    if (h.empty()) return false;
    std::string name;
    // An IPv6 address has colons of its own, so its name ends at the bracket; otherwise the first
    // colon starts the port.
    if (h.front() == '[') {
        const auto close = h.find(']');
        if (close == std::string::npos) return false;
        name = h.substr(1, close - 1);
    } else {
        name = h.substr(0, h.find(':'));
    }
    return name == "127.0.0.1" || name == "localhost" || name == "::1";
}

bool isForeignFetch(const std::string& secFetchSite) {
    const std::string site = toLowerAscii(trim(secFetchSite));
    return site == "cross-site" || site == "same-site";
}

}  // namespace qb::net

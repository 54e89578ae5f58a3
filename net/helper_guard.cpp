// What the helper does to every request before and after its route: the Host and Origin
// checks, the CORS headers, the preflight answer and the JSON bodies of error replies.
#include "net/helper_reply.h"
#include "net/helper_server_impl.h"

namespace qb::net {

namespace {

using Handled = httplib::Server::HandlerResponse;

const char* const kForeignOrigin = "This origin may not use the helper.";

}  // namespace

httplib::Server::HandlerResponse HelperServer::Impl::guardRequest(const httplib::Request& req,
                                                                  httplib::Response& res) const {
    try {
        if (!isLoopbackHost(req.get_header_value("Host"))) {
            voduZiror(res, HelperFail{2, "Bad Host header.", 403});
            return Handled::Handled;
        }
        // A browser page of another site that sends no Origin (an image or a link) is
        // treated like a foreign origin.
        const bool refused = req.has_header("Origin")
                                 ? !isAllowedOrigin(req.get_header_value("Origin"), allowedOrigins)
                                 : isForeignFetch(req.get_header_value("Sec-Fetch-Site"));
        if (!refused) {
            if (detail::workersBusy()) {
                voduZiror(res, busyFailure());
                return Handled::Handled;
            }
            // A body that no route takes is not read, let alone unpacked.
            if (!detail::bodyUnread(req)) return Handled::Unhandled;
            res.status = detail::declaredBodyLength(req) > kHelperBodyLimit ? 413 : 404;
            return Handled::Handled;
        }
        if (req.method == "OPTIONS") {
            res.status = 403;
        } else {
            voduZiror(res, HelperFail{2, kForeignOrigin, 403});
        }
        return Handled::Handled;
    } catch (...) {
        res.status = 500;
        return Handled::Handled;
    }
}

void HelperServer::Impl::applyCors(const httplib::Request& req, httplib::Response& res) const noexcept {
    try {
        if (!req.has_header("Origin")) return;
        const std::string origin = req.get_header_value("Origin");
        if (!isAllowedOrigin(origin, allowedOrigins)) return;
        res.set_header("Access-Control-Allow-Origin", origin);
        res.set_header("Vary", "Origin");
        res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
        res.set_header("Access-Control-Max-Age", "600");
        res.set_header("Access-Control-Allow-Private-Network", "true");
    } catch (...) {
        // A reply without CORS headers is refused by the browser, which is safe.
    }
}

void HelperServer::Impl::routeOptions(const httplib::Request&, httplib::Response& res) { res.status = 204; }

void HelperServer::Impl::handleError(const httplib::Request&, httplib::Response& res) noexcept {
    try {
        if (res.status == 404 && res.body.empty()) {
            voduZiror(res, HelperFail{1, "Not found.", 404});
        } else if (detail::bodyTimedOut()) {
            voduZiror(res, HelperFail{0, "The request body did not arrive in time.", 408});
        } else if (res.status == 413 || detail::bodyOverLimit()) {
            voduZiror(res, HelperFail{7, "The request is too large (limit 200 MiB).", 413});
        }
    } catch (...) {
        res.body.clear();
    }
}

}  // namespace qb::net

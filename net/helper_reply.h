#pragma once
#include <httplib.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qb::net {

// The failure of one helper request, thrown by the routes and answered as JSON.
struct HelperFail {
    int32_t kind;  // a TransferErrorKind value
    std::string message;
    int32_t httpStatus;  // 400 bad request, 500 unexpected, 502 the reader's side failed
};

// Status, "Cache-Control: no-store" and the compact JSON body; invalid UTF-8 in the value
// is replaced, never thrown.
void sendJson(httplib::Response& res, int status, const nlohmann::json& body);

// {"code":<key of kind>,"error":<message>,"ok":false} with the failure's status.
void voduZiror(httplib::Response& res, const HelperFail& failure);

// The failure of a request that the helper has no room for at the moment (503).
HelperFail busyFailure();

// Runs a route body and answers whatever it throws; nothing escapes to the library.
void runRoute(httplib::Response& res, const std::function<void()>& body) noexcept;

// True when a browser origin may use the helper: exactly one of the entries (trailing
// slashes ignored), or an "http://localhost" / "http://127.0.0.1" entry followed by a port.
// "" and "null" never pass.
bool isAllowedOrigin(const std::string& origin, const std::vector<std::string>& allowed);

// True when a Host header names this computer's loopback: 127.0.0.1, localhost or [::1],
// with any port.
bool isLoopbackHost(const std::string& hostHeader);

// True when a browser says the request comes from a page of another site (Sec-Fetch-Site
// cross-site or same-site). Clients that are not browsers send no such header.
bool isForeignFetch(const std::string& secFetchSite);

}  // namespace qb::net

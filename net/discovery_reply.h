#pragma once
#include <string>

#include "net/discovery.h"

namespace qb::net::detail {

// True when text is a CrossPoint reader's answer to the UDP hello; then sets hostname,
// wsPort and raw of reader (never ip). On false the record is left as it was.
bool parseHelloReply(const std::string& text, FoundReader& reader);

// True when reply is a CrossPoint status reply (an HTTP/1.x answer whose body holds the
// quoted keys version and mode); then stores the trimmed, cleaned body in body.
bool acceptStatusReply(const std::string& reply, std::string& body);

}  // namespace qb::net::detail

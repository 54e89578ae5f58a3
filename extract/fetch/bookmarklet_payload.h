#pragma once

// The text the browser bookmarklet hands over: the page's HTML itself, a small JSON object
// carrying it, or the Base64 of that object.

#include <string>

namespace qb::extract::detail {

// The values of one bookmarklet payload object.
struct BookmarkletPayload {
    std::string html;        // untrimmed, never blank
    std::string url;         // empty, or beginning with http:// or https://
    std::string title;       // trimmed; empty when absent
    std::string capturedAt;  // as the payload wrote it when it is a date, else the current time
};

// Decodes a payload in JSON or Base64 form (not the bare HTML form). Throws std::runtime_error
// with a sentence for the user when the payload is unusable.
BookmarkletPayload decodeBookmarkletPayload(const std::string& content);

// The bytes of a Base64 text in the standard or URL-safe alphabet; white space is ignored and
// padding may be missing. Throws std::runtime_error for a text outside the alphabet.
std::string decodeBase64(const std::string& text);

}  // namespace qb::extract::detail

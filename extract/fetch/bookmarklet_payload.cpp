/*
 * Turns the text handed over by the bookmarklet into checked fields. decodeBookmarkletPayload
 * takes text that starts with a brace as JSON and sends anything else through decodeBase64 first;
 * from there both forms take the same path. Version, HTML and URL are strict, and a bad one ends
 * in fail, which throws. Capture time and title are lenient: a value of the wrong type counts as
 * absent.
 */
#include "extract/fetch/bookmarklet_payload.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "core/helpers.h"
#include "extract/fetch/url_normalize.h"
#include "extract/text/date_normalize.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {
namespace {

// The value of a standard-alphabet character, or -1.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Alphabet characters followed by at most two "=". A plain scan: a regular expression would
// recurse once per character and overflow the stack on a page-sized payload.
bool isBase64Text(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && base64Value(text[i]) >= 0) ++i;
    const std::size_t padding = text.size() - i;
    // Everything from the first character outside the alphabet on counts as padding, so a stray
    // character in the middle is refused here or by the loop below.
    if (padding > 2) return false;
    for (; i < text.size(); ++i) {
        if (text[i] != '=') return false;
    }
    return true;
}

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

std::string decodeBase64(const std::string& text) {
    std::string compact;
    compact.reserve(text.size() + 3);
    for (char c : text) {
        if (isAsciiSpace(c)) continue;
        // Maps the URL-safe alphabet onto the standard one, so the check and the decoding need to
        // know only one.
        compact.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    }
    if (!isBase64Text(compact)) fail("The payload is not JSON and not base64.");
    while (compact.size() % 4 != 0) compact.push_back('=');

    std::string out;
    out.reserve(compact.size() / 4 * 3);
    for (std::size_t i = 0; i < compact.size(); i += 4) {
        const int a = base64Value(compact[i]);
        const int b = base64Value(compact[i + 1]);
        // A group with a single character carries 6 bits, too few for a byte, so it is dropped.
        // This happens when the text's length without padding is one more than a multiple of four.
        if (a < 0 || b < 0) break;
        const int c = base64Value(compact[i + 2]);
        const int d = base64Value(compact[i + 3]);
        // Four characters of 6 bits give three bytes. "TWE=" has the values 19, 22, 4 and -1: the
        // first byte is 76 | 1 = 77 (M), the second 96 | 1 = 97 (a), and the missing fourth value
        // ends the group there.
        out.push_back(static_cast<char>((a << 2) | (b >> 4)));
        if (c < 0) continue;
        out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c >> 2)));
        if (d < 0) continue;
        out.push_back(static_cast<char>(((c & 0x03) << 6) | d));
    }
    return out;
}

BookmarkletPayload decodeBookmarkletPayload(const std::string& content) {
    const std::string trimmed = qb::trim(content);
    if (trimmed.empty()) fail("The payload is empty.");

    std::string jsonText;
    // A brace is in neither Base64 alphabet, so the first character settles the form.
    if (trimmed.front() == '{') {
        jsonText = trimmed;
    } else {
        try {
            jsonText = decodeBase64(trimmed);
        } catch (const std::exception& e) {
            fail(std::string("The payload cannot be decoded: ") + e.what());
        }
    }

    // With exceptions off, a syntax error yields a discarded value, which the next check turns
    // into a sentence for the user.
    const nlohmann::json value = nlohmann::json::parse(jsonText, nullptr, /*allow_exceptions=*/false,
                                                       /*ignore_comments=*/false);
    if (value.is_discarded()) fail("The payload is not valid JSON.");
    if (!value.is_object()) fail("The payload must be a JSON object.");

    if (const auto v = value.find("v"); v != value.end()) {
        // A payload without a version is accepted. The numbers 1 and 1.0 both pass; the string "1"
        // does not.
        if (!v->is_number() || v->get<double>() != 1.0) fail("Unknown payload version.");
    }

    BookmarkletPayload payload;
    const auto html = value.find("html");
    if (html == value.end() || !html->is_string() || qb::trim(html->get<std::string>()).empty()) {
        fail("The payload has no HTML.");
    }
    payload.html = html->get<std::string>();

    if (const auto url = value.find("url"); url != value.end()) {
        if (!url->is_string()) fail("The payload URL must be a string.");
        payload.url = url->get<std::string>();
    }
    if (!payload.url.empty() && !startsWithWebScheme(payload.url)) {
        fail("The payload URL must be http or https.");
    }

    if (const auto at = value.find("capturedAt"); at != value.end() && at->is_string()) {
        const std::string text = at->get<std::string>();
        // normalizeDate serves only as a test here; a text it cannot read falls through to the
        // current time instead of failing the payload.
        if (!normalizeDate(text).empty()) payload.capturedAt = text;
    }
    if (payload.capturedAt.empty()) payload.capturedAt = qb::nowIso8601();

    if (const auto title = value.find("title"); title != value.end() && title->is_string()) {
        payload.title = qb::trim(title->get<std::string>());
    }
    return payload;
}

}  // namespace qb::extract::detail

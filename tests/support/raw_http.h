#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qbtest {

// One HTTP reply as it came over the wire.
struct RawReply {
    int status = 0;  // 0: no reply came
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;
    uint64_t bytesSent = 0;  // request bytes written before the server stopped taking them

    // The first header of that name (any letter case); "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // The body as JSON; discarded when it is not JSON.
    nlohmann::json json() const;
};

// Sends bytes exactly as given to 127.0.0.1:port (nothing is added, so any header may be
// missing or odd), then body pieces from next (it points the view at bytes it keeps alive
// and returns false after the last) while it reads the reply until the server closes.
RawReply rawHttp(int port, const std::string& head, const std::function<bool(std::string_view&)>& next = {},
                 int timeoutMs = 60000);
RawReply rawHttp(int port, const std::string& head, const std::string& body);

// "METHOD target HTTP/1.1", the header lines, and the empty line.
std::string requestHead(const std::string& method, const std::string& target, const std::vector<std::string>& lines);

// One part of a multipart/form-data body; a file part has a file name.
struct FormPart {
    std::string name;
    std::string content;
    std::optional<std::string> fileName;
};

// The body of a multipart/form-data request with that boundary.
std::string multipartBody(const std::string& boundary, const std::vector<FormPart>& parts);

// A multipart/form-data body of `count` empty fields with distinct names, then its closing
// boundary, made piece by piece as rawHttp sends it: nothing near its size is held. Its
// length is emptyFieldsSize.
std::function<bool(std::string_view&)> emptyFields(const std::string& boundary, uint64_t count);
uint64_t emptyFieldsSize(const std::string& boundary, uint64_t count);

}  // namespace qbtest

#pragma once
// Whether bytes can become an article: the test for binary files and the check that a fetched
// answer is a web page.
#include <string>

#include "extract/http.h"

namespace qb::extract {

// True for bytes that no article file or page holds: a NUL byte outside UTF-16 text (which
// starts with its byte-order mark), as in pictures, archives and programs.
bool isBinaryContent(const std::string& bytes);

// Throws std::runtime_error with a sentence for the user when the answer to url is not a web
// page. Its Content-Type decides: text and XML or JSON documents pass, any other type (pictures,
// sound, video, PDF, archives) is refused. Only where the type is missing, malformed or says no
// more than octet-stream do the bytes decide, by isBinaryContent.
void requireWebPage(const HttpResult& answer, const std::string& url);

}  // namespace qb::extract

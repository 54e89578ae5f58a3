#pragma once
// Whether bytes can become an article: the test for binary files and the check that a fetched
// answer is a web page.
#include <string>

#include "extract/fetch/http.h"

namespace qb::extract {

// True for bytes that no article file or page holds: the start of a known file of another
// kind (PDF, PNG, GIF, JPEG, RIFF such as WebP, ZIP, gzip, MP4 and other ISO media, Ogg, and
// WOFF, WOFF2, OpenType or TrueType fonts) with the structure such a file has, or a NUL byte
// outside UTF-16 text (which starts with its byte-order mark), as in pictures, archives and
// programs. Text that merely starts with a signature's letters ("RIFF is...") is no such file.
bool isBinaryContent(const std::string& bytes);

// Throws std::runtime_error with a sentence for the user when the answer to url is not a web
// page. Bytes that start as another kind of file are refused whatever the Content-Type says.
// Otherwise the type decides first: text and XML or JSON documents pass; pictures, sound,
// video, fonts, PDF and archives are refused. Any other type (missing, octet-stream, a
// server's own name for HTML) leaves it to the bytes, by isBinaryContent.
void requireWebPage(const HttpResult& answer, const std::string& url);

}  // namespace qb::extract

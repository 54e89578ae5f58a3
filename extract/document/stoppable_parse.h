#pragma once
#include <string_view>

#include "extract/document/dom.h"

// libxml2's htmlReadMemory and xmlReadMemory, each one call that no cancel reaches, done the way
// they do it with this thread's cancel test polled between the parser's callbacks: once the test
// says stop, the parser is halted and WorkCancelled is thrown after it has returned. Otherwise
// the documents are theirs. Bytes past INT_MAX are not read.
namespace qb::extract::detail {

XmlDocPtr readHtmlMemory(std::string_view bytes, const char* url, const char* encoding, int options);
XmlDocPtr readXmlMemory(std::string_view bytes, const char* url, const char* encoding, int options);

}  // namespace qb::extract::detail

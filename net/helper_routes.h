#pragma once
#include <httplib.h>

#include <cstddef>
#include <map>
#include <string>

#include "net/transport.h"

namespace qb::net {

// A multipart form as the helper keeps it: the first part of each name, read once.
struct HelperForm {
    struct Part {
        std::string content;
        std::string fileName;
    };
    std::map<std::string, Part> parts;
};

// The most parts a form may have: the form of POST /send has a handful of known fields.
inline constexpr std::size_t kMostFormParts = 32;

// Reads the multipart body into a form, holding each kept part once and at most the helper's
// body limit in all, counted after any content coding is undone. False when the body could
// not be read or is not a whole form (the response status then says why: 413 above the
// limit). Throws HelperFail (400) when the form has more than kMostFormParts parts or a part
// whose head is past PartHeadLimits, the rest unread.
bool readHelperForm(const httplib::Request& req, const httplib::ContentReader& reader, HelperForm& form,
                    httplib::Response& res);

// The first part of that name, else the first query parameter of that name, else fallback.
std::string formValue(const httplib::Request& req, const HelperForm& form, const std::string& name,
                      const std::string& fallback);

// A port of 1 to 5 digits from 1 to 65535 (leading zeros allowed, blanks around trimmed);
// throws HelperFail otherwise.
int parsePort(const std::string& text);

// The upload's file name without folders, control bytes, <>:"|?* and surrounding blanks and
// dots; may be empty.
std::string cleanUploadName(const std::string& name);

// POST /send after the body is read: checks the form, relays the file to the reader and
// answers {"bytes","ok","remotePath"}; throws HelperFail. The file's bytes are moved out of
// the form. cancel ends the transfer early.
void handleSend(const httplib::Request& req, HelperForm& form, httplib::Response& res, const CancelFlag* cancel);

// POST /test after its body is read: asks the reader named by the JSON body {host, port}
// for its status and answers {"info","latencyMs","ok"}; throws HelperFail.
void handleTest(const std::string& body, httplib::Response& res, const CancelFlag* cancel);

}  // namespace qb::net

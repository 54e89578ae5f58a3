#pragma once
#include <curl/curl.h>

#include <memory>
#include <string>

namespace qb::extract::detail {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// Owns one easy handle.
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// Owns a header list; append keeps the list valid when libcurl cannot add a line.
class CurlHeaders {
public:
    CurlHeaders() = default;
    ~CurlHeaders() { curl_slist_free_all(list_); }
    CurlHeaders(const CurlHeaders&) = delete;
    CurlHeaders& operator=(const CurlHeaders&) = delete;

    bool append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list_, line.c_str());
        if (!grown) return false;
        list_ = grown;
        return true;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// Starts libcurl once per process for the page-fetching layer.
void ensureCurlStarted();

}  // namespace qb::extract::detail

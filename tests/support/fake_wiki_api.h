#pragma once
#include "support/http_server.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qbtest {

// A scripted MediaWiki API on loopback, answering like the real one with
// format=json&formatversion=2 at /{lang}/w/api.php:
//  - action=parse&page=T[&redirects=1][&prop=text|links|displaytitle]
//  - action=query&titles=A|B[&redirects=1][&prop=pageprops&ppprop=disambiguation]
// Titles are normalised like MediaWiki does ("_" to blank, first letter upper case).
// Point the program at it with ScopedEnv(qb::extract::kWikiApiBaseEnv, apiBase()).
class FakeWikiApi {
public:
    struct Link {
        std::string title;
        int ns = 0;
        bool exists = true;
    };
    // One request as the server saw it.
    struct Request {
        std::string lang;
        std::string target;                       // raw path and query
        std::map<std::string, std::string> params;  // decoded query
        std::chrono::steady_clock::time_point at;    // when it arrived
    };
    // A reply that replaces the scripted answer.
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json; charset=utf-8";
        std::string retryAfter;  // sent as Retry-After when not empty
    };

    FakeWikiApi();  // starts listening
    ~FakeWikiApi();
    FakeWikiApi(const FakeWikiApi&) = delete;
    FakeWikiApi& operator=(const FakeWikiApi&) = delete;

    void addPage(const std::string& lang, const std::string& title, const std::string& html,
                 const std::vector<Link>& links = {}, bool disambiguation = false);
    void addRedirect(const std::string& lang, const std::string& from, const std::string& to);
    // The next `count` requests get this reply instead of the scripted answer.
    void failNext(int count, int status, const std::string& retryAfter = "");
    // Every later request gets this body and status instead of the scripted answer.
    void answerAll(const std::string& body, int status = 200);
    // Called for every request first; a reply it returns is sent as it is.
    void setOverride(std::function<std::optional<Reply>(const Request&)> hook);

    // The URL template for kWikiApiBaseEnv, with "{lang}" for the language.
    std::string apiBase() const;
    int port() const { return http_.port(); }
    int requestCount() const;
    std::vector<Request> requests() const;

    // MediaWiki's title normalisation.
    static std::string normalizeTitle(const std::string& title);

private:
    struct Page {
        std::string html;
        std::vector<Link> links;
        bool disambiguation = false;
    };
    Reply answer(const Request& request);
    Reply parseAnswer(const Request& request);
    Reply queryAnswer(const Request& request);
    std::string followRedirects(const std::string& lang, const std::string& title,
                                std::vector<std::pair<std::string, std::string>>* hops) const;

    mutable std::mutex mutex_;
    std::map<std::string, Page> pages_;                 // lang + "\n" + title
    std::map<std::string, std::string> redirects_;      // lang + "\n" + title -> target title
    std::vector<Request> requests_;
    int failCount_ = 0;
    Reply failReply_;
    std::function<std::optional<Reply>(const Request&)> override_;
    LoopbackHttpServer http_;
};

}  // namespace qbtest

/*
 * Answers MediaWiki-style GET requests on loopback from pages and redirects that a test has put
 * into two maps. The handler logs each request, then picks the reply in a fixed order: a pending
 * failure, the hook, and last the scripted answer for parse or query. One mutex guards the maps,
 * the log and the fault settings, and the handler releases it before it builds an answer, because
 * the answer methods take it again. Titles are normalised both when stored and when looked up, so
 * either spelling reaches the same entry.
 */
#include "support/fake_wiki_api.h"

#include <nlohmann/json.hpp>

#include "core/helpers.h"

namespace qbtest {
namespace {

using nlohmann::json;

// The line break keeps the parts apart: the route's pattern admits no line break in a language, so
// two different pairs cannot give the same key.
std::string key(const std::string& lang, const std::string& title) { return lang + "\n" + title; }

std::string param(const FakeWikiApi::Request& r, const std::string& name) {
    auto it = r.params.find(name);
    return it == r.params.end() ? std::string() : it->second;
}

// The replace handler turns invalid UTF-8 into U+FFFD; the default one would throw in the middle
// of a request.
FakeWikiApi::Reply jsonReply(const json& body) {
    FakeWikiApi::Reply reply;
    reply.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return reply;
}

// Leaves the status at 200: the client has to find the error in the body, as with MediaWiki
// itself.
FakeWikiApi::Reply apiError(const std::string& code, const std::string& info) {
    return jsonReply(json{{"error", {{"code", code}, {"info", info}, {"docref", "See the API help."}}},
                          {"servedby", "fake"}});
}

}  // namespace

FakeWikiApi::FakeWikiApi() {
    http_.server().Get(R"(/([a-z][a-z0-9-]*)/w/api\.php)", [this](const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.lang = req.matches[1];
        r.target = req.target;
        r.at = std::chrono::steady_clock::now();
        // For a repeated parameter emplace keeps the first value and ignores the later ones.
        for (const auto& [name, value] : req.params) r.params.emplace(name, value);

        std::optional<Reply> reply;
        std::function<std::optional<Reply>(const Request&)> hook;
        {
            // Only the bookkeeping runs under the lock. The hook is copied out and called after
            // it, so it may itself call requestCount() or requests(), which lock the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
            // A pending failure wins over the hook, which is not even called for that request.
            // After failNext(2, 429) two requests get 429 and the third is answered normally.
            if (failCount_ > 0) {
                --failCount_;
                reply = failReply_;
            }
            hook = override_;
        }
        if (!reply && hook) reply = hook(r);
        if (!reply) reply = answer(r);

        res.status = reply->status;
        if (!reply->retryAfter.empty()) res.set_header("Retry-After", reply->retryAfter);
        res.set_content(reply->body, reply->contentType.c_str());
    });
    http_.start();
}

// The handler uses the maps and the mutex through `this`, so the server is stopped while they
// still exist.
FakeWikiApi::~FakeWikiApi() { http_.stop(); }

void FakeWikiApi::addPage(const std::string& lang, const std::string& title, const std::string& html,
                          const std::vector<Link>& links, bool disambiguation) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[key(lang, normalizeTitle(title))] = Page{html, links, disambiguation};
}

void FakeWikiApi::addRedirect(const std::string& lang, const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The target is normalised as well because followRedirects uses it as the next key. It need
    // not exist: a redirect to an absent page ends as a missing title.
    redirects_[key(lang, normalizeTitle(from))] = normalizeTitle(to);
}

// Replaces whatever is left of an earlier call; the counts do not add up.
void FakeWikiApi::failNext(int count, int status, const std::string& retryAfter) {
    std::lock_guard<std::mutex> lock(mutex_);
    failCount_ = count;
    failReply_ = Reply{};
    failReply_.status = status;
    failReply_.retryAfter = retryAfter;
    failReply_.body = json{{"error", {{"code", "ratelimited"}, {"info", "Slow down."}}}}.dump();
}

// Takes the place of any hook set before, while failures from failNext still come first.
void FakeWikiApi::answerAll(const std::string& body, int status) {
    setOverride([body, status](const Request&) {
        Reply reply;
        reply.status = status;
        reply.body = body;
        return std::optional<Reply>(reply);
    });
}

void FakeWikiApi::setOverride(std::function<std::optional<Reply>(const Request&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    override_ = std::move(hook);
}

std::string FakeWikiApi::apiBase() const { return http_.baseUrl() + "/{lang}/w/api.php"; }

int FakeWikiApi::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(requests_.size());
}

std::vector<FakeWikiApi::Request> FakeWikiApi::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string FakeWikiApi::normalizeTitle(const std::string& title) {
    std::string t = title;
    for (char& c : t)
        if (c == '_') c = ' ';
    // Trimming comes before the capital, so "_foo_bar" becomes " foo bar", then "foo bar", then
    // "Foo bar". Only an ASCII first letter is raised, and runs of blanks inside the title stay.
    const std::size_t first = t.find_first_not_of(' ');
    const std::size_t last = t.find_last_not_of(' ');
    t = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
    if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
    return t;
}

// Reads redirects_ without locking, so the caller must hold mutex_, and expects a normalised
// title. The limit of ten hops ends a loop such as A to B to A. Each hop is appended to `hops`
// unless that is null.
std::string FakeWikiApi::followRedirects(const std::string& lang, const std::string& title,
                                         std::vector<std::pair<std::string, std::string>>* hops) const {
    std::string current = title;
    for (int i = 0; i < 10; ++i) {
        auto it = redirects_.find(key(lang, current));
        if (it == redirects_.end()) break;
        if (hops) hops->emplace_back(current, it->second);
        current = it->second;
    }
    return current;
}

FakeWikiApi::Reply FakeWikiApi::answer(const Request& request) {
    if (param(request, "format") != "json" || param(request, "formatversion") != "2")
        return apiError("badformat", "This fake only speaks format=json&formatversion=2.");
    const std::string action = param(request, "action");
    if (action == "parse") return parseAnswer(request);
    if (action == "query") return queryAnswer(request);
    return apiError("badvalue", "Unrecognized value for parameter \"action\": " + action + ".");
}

FakeWikiApi::Reply FakeWikiApi::parseAnswer(const Request& request) {
    if (!request.params.count("page")) return apiError("missingparam", "The \"page\" parameter must be set.");
    std::lock_guard<std::mutex> lock(mutex_);
    std::string title = normalizeTitle(param(request, "page"));
    std::vector<std::pair<std::string, std::string>> hops;
    // Without the redirects parameter a title known only as a redirect ends in missingtitle.
    if (request.params.count("redirects")) title = followRedirects(request.lang, title, &hops);
    auto it = pages_.find(key(request.lang, title));
    if (it == pages_.end()) return apiError("missingtitle", "The page you specified doesn't exist.");

    // A request without prop gets text and links; displaytitle must be asked for by name.
    std::vector<std::string> props =
        qb::splitAt(request.params.count("prop") ? param(request, "prop") : "text|links", '|');
    auto wants = [&](const std::string& p) {
        for (const auto& x : props)
            if (x == p) return true;
        return false;
    };
    // The id is the page's position in the sorted map, counted from 1 over all languages. Adding a
    // page that sorts earlier shifts it, so ids are stable only while the pages are.
    json parse = {{"title", title}, {"pageid", 1 + std::distance(pages_.begin(), it)}};
    if (!hops.empty()) {
        json list = json::array();
        for (const auto& [from, to] : hops) list.push_back({{"from", from}, {"to", to}});
        parse["redirects"] = list;
    }
    if (wants("text")) parse["text"] = it->second.html;
    if (wants("displaytitle")) parse["displaytitle"] = "<span class=\"mw-page-title-main\">" + title + "</span>";
    if (wants("links")) {
        json list = json::array();
        for (const Link& l : it->second.links) list.push_back({{"ns", l.ns}, {"title", l.title}, {"exists", l.exists}});
        parse["links"] = list;
    }
    return jsonReply(json{{"parse", parse}});
}

FakeWikiApi::Reply FakeWikiApi::queryAnswer(const Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    json query = json::object();
    json normalized = json::array();
    json redirects = json::array();
    json pages = json::array();
    const bool follow = request.params.count("redirects") > 0;
    const bool pageprops = param(request, "prop").find("pageprops") != std::string::npos;
    // Entries follow the order asked, and nothing merges duplicates: two titles that lead to one
    // page give two entries.
    for (const std::string& asked : qb::splitAt(param(request, "titles"), '|')) {
        std::string title = normalizeTitle(asked);
        if (title.empty()) {
            pages.push_back({{"title", asked}, {"invalidreason", "The requested page title is empty."}, {"invalid", true}});
            continue;
        }
        // Recorded before redirects are followed, so a client can chain the lists: "foo_bar" to
        // "Foo bar" here, then "Foo bar" to its target under redirects.
        if (title != asked) normalized.push_back({{"fromencoded", false}, {"from", asked}, {"to", title}});
        if (follow) {
            std::vector<std::pair<std::string, std::string>> hops;
            title = followRedirects(request.lang, title, &hops);
            for (const auto& [from, to] : hops) redirects.push_back({{"from", from}, {"to", to}});
        }
        auto it = pages_.find(key(request.lang, title));
        if (it == pages_.end()) {
            pages.push_back({{"ns", 0}, {"title", title}, {"missing", true}});
            continue;
        }
        json page = {{"pageid", 1 + std::distance(pages_.begin(), it)}, {"ns", 0}, {"title", title}};
        // A page without the flag gets no pageprops member, even when the request asks for it.
        if (pageprops && it->second.disambiguation) page["pageprops"] = {{"disambiguation", ""}};
        pages.push_back(page);
    }
    // These two lists are left out when empty, while pages is present even with no entries.
    if (!normalized.empty()) query["normalized"] = normalized;
    if (!redirects.empty()) query["redirects"] = redirects;
    query["pages"] = pages;
    return jsonReply(json{{"batchcomplete", true}, {"query", query}});
}

}  // namespace qbtest

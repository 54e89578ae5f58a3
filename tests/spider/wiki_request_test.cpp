/*
 * Exercises the layer that sends API requests: pacing between requests, parameter encoding, error
 * sentences, retries and cancellation. Cancellation runs through all of it as a shared flag that a
 * helper thread raises while the call under test is sleeping or waiting for a reply. Timing tests
 * compare elapsed time with limits well below the full wait, so a pass means that the wait was cut
 * short. The API tests talk to a local fake whose request log shows what was sent, or that nothing
 * was.
 */
#include "spider/wiki_request.h"

#include "extract/wiki/wiki_api.h"
#include "support/fake_wiki_api.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace sp = qb::spider;
using qbtest::FakeWikiApi;
using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time cannot bend the limits.
long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Sets the flag after ms milliseconds on another thread.
class LateCancel {
public:
    // The thread keeps a reference to the flag, so the flag must be declared before this object
    // and outlive it.
    LateCancel(sp::CancelFlag& flag, int ms)
        : thread_([&flag, ms] {
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              flag = true;
          }) {}
    // Joining is required, since destroying a joinable std::thread ends the program. It also means
    // the flag has been set by the time the scope closes.
    ~LateCancel() { thread_.join(); }

private:
    std::thread thread_;
};

TEST(Pacing, FirstWaitIsImmediateLaterOnesSleepTheDelay) {
    // The last value marks the first request, which goes out without a delay; wait() then clears
    // it.
    sp::RequestPacer pacer{150, nullptr, true};
    auto start = Clock::now();
    pacer.wait();
    EXPECT_LT(msSince(start), 50);
    EXPECT_FALSE(pacer.first);
    start = Clock::now();
    pacer.wait();
    const long slept = msSince(start);
    // The lower limit is exact because the sleep must not be shorter than asked; the upper one is
    // loose to tolerate a busy machine.
    EXPECT_GE(slept, 150);
    EXPECT_LT(slept, 1000);
}

TEST(Pacing, NoDelayNeverSleepsButStillSeesTheFlag) {
    // Zero and negative delays both mean no sleeping, so five waits must fit into 50 ms.
    for (int delay : {0, -5}) {
        sp::RequestPacer pacer{delay, nullptr, true};
        const auto start = Clock::now();
        for (int i = 0; i < 5; ++i) pacer.wait();
        EXPECT_LT(msSince(start), 50);

        sp::CancelFlag flag{true};
        sp::RequestPacer cancelled{delay, &flag, true};
        EXPECT_THROW(cancelled.wait(), sp::CancelledError) << "the first wait checks the flag too";
    }
}

TEST(Pacing, CancelDuringTheSleepEndsItAtOnce) {
    sp::CancelFlag flag{false};
    // Starting with false makes the very first wait sleep. The flag rises after about 60 ms, so
    // ending within 1000 ms of a 5000 ms delay proves that the sleep watches the flag.
    sp::RequestPacer pacer{5000, &flag, false};
    const auto start = Clock::now();
    LateCancel late(flag, 60);
    EXPECT_THROW(pacer.wait(), sp::CancelledError);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_NO_THROW(sp::sleepCancellable(-10, nullptr));
    // The flag is already set here, because the wait above could only throw after seeing it. A
    // negative duration skips the sleep but not the check.
    EXPECT_THROW(sp::sleepCancellable(-10, &flag), sp::CancelledError);
    try {
        sp::throwIfCancelled(&flag);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cancelled.");
    }
}

class WikiApi : public ::testing::Test {
protected:
    FakeWikiApi api;
    qbtest::ScopedEnv env{qb::extract::kWikiApiBaseEnv, api.apiBase()};


    // The default parameters suit tests where only the server's answer matters; the returned text
    // is compared with the expected sentence.
    std::string failureOf(const sp::ApiParams& params = {{"action", "query"}}) {
        try {
            sp::wikiApi("en", params, nullptr, {});
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no failure)";
    }
};

TEST_F(WikiApi, EncodesParametersByteByByteInOrder) {
    api.answerAll("{}");
    // Even with no parameters of its own a call gets format and formatversion, which are appended
    // after the caller's.
    sp::wikiApi("de", {}, nullptr, {});
    // Names are encoded as well as values. A space becomes %20 rather than +, a real + becomes
    // %2B, and ü gives %C3%BC, one escape for each of its two UTF-8 bytes. The marks -_.!~*'()
    // stay as they are.
    sp::wikiApi("de", {{"action", "query"}, {"titles", "A|B"}, {"x y", "Zürich -_.!~*'() /:+"}}, nullptr, {});
    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].lang, "de");
    EXPECT_EQ(requests[0].target, "/de/w/api.php?format=json&formatversion=2");
    EXPECT_EQ(requests[1].target,
              "/de/w/api.php?action=query&titles=A%7CB&x%20y=Z%C3%BCrich%20-_.!~*'()%20%2F%3A%2B"
              "&format=json&formatversion=2");
}

TEST_F(WikiApi, AnswerIsReturnedWholeWithWarnings) {
    // Warnings do not make a call fail; the caller gets them next to the data.
    api.answerAll(R"({"warnings":{"main":{"warnings":"Unrecognized parameter"}},"query":{"pages":[]}})");
    const nlohmann::json answer = sp::wikiApi("en", {{"action", "query"}}, nullptr, {});
    EXPECT_TRUE(answer.contains("warnings"));
    EXPECT_TRUE(answer["query"]["pages"].is_array());
}

TEST_F(WikiApi, FailureTexts) {
    // An answer must be a JSON object, so valid JSON such as [] or null is refused like HTML. The
    // presence of the error key decides, even when its value is null. The message takes a
    // non-empty info string, else a code string even if empty, else "unknown". A bad status wins
    // over whatever the body says.
    const struct {
        std::string body;
        int status;
        std::string expected;
    } cases[] = {
        {"[]", 200, "Wikipedia sent a response that is not JSON."},
        {"<html>Service page</html>", 200, "Wikipedia sent a response that is not JSON."},
        {"\"text\"", 200, "Wikipedia sent a response that is not JSON."},
        {"null", 200, "Wikipedia sent a response that is not JSON."},
        {"", 200, "Wikipedia sent a response that is not JSON."},
        {R"({"error":{"code":"missingtitle","info":"The page does not exist."}})", 200,
         "Wikipedia API error: The page does not exist."},
        {R"({"error":{"code":"badtitle","info":""}})", 200, "Wikipedia API error: badtitle"},
        {R"({"error":{"code":"","info":7}})", 200, "Wikipedia API error: "},
        {R"({"error":{"code":"nocode-info","info":7}})", 200, "Wikipedia API error: nocode-info"},
        {R"({"error":"broken"})", 200, "Wikipedia API error: unknown"},
        {R"({"error":{"other":1}})", 200, "Wikipedia API error: unknown"},
        {R"({"error":null})", 200, "Wikipedia API error: unknown"},
        {R"({"query":{}})", 404, "Wikipedia answered with HTTP 404."},
        {R"({"error":{"info":"x"}})", 500, "Wikipedia answered with HTTP 500."},
    };
    for (const auto& c : cases) {
        api.answerAll(c.body, c.status);
        EXPECT_EQ(failureOf(), c.expected) << c.body;
    }
}

TEST_F(WikiApi, RateLimitedRequestsAreRetriedAndReported) {
    qb::extract::detail::HttpTuning fast;
    // Shrinks each second of retry waiting to 1 ms, so waits of 2, 4 and 8 take about 14 ms in
    // all. The callback still receives the unscaled numbers.
    fast.waitSecond = std::chrono::milliseconds(1);
    qb::extract::detail::ScopedHttpTuning tuning(fast);

    std::vector<int> waits;
    // Four failures use up the first try and its three retries, which is why three waits are
    // reported but four requests are counted.
    api.failNext(4, 503);
    EXPECT_THROW(
        try { sp::wikiApi("en", {{"action", "query"}}, nullptr, [&](int s) { waits.push_back(s); }); } catch (
            const std::runtime_error& e) {
            // The message is checked here and the exception thrown on, so that the outer macro can
            // still check its type.
            EXPECT_STREQ(e.what(), "Wikipedia answered with HTTP 503.");
            throw;
        },
        std::runtime_error);
    EXPECT_EQ(waits, (std::vector<int>{2, 4, 8}));
    EXPECT_EQ(api.requestCount(), 4);

    waits.clear();
    api.addPage("en", "Alpha", "<p>a</p>");
    // The 7 sent with the 429 replaces the usual first wait of 2.
    api.failNext(1, 429, "7");
    const nlohmann::json answer =
        sp::wikiApi("en", {{"action", "parse"}, {"page", "Alpha"}}, nullptr, [&](int s) { waits.push_back(s); });
    EXPECT_EQ(waits, (std::vector<int>{7}));
    EXPECT_EQ(answer["parse"]["title"], "Alpha");
}

TEST_F(WikiApi, CancelDuringASlowReplyOrARetryWait) {
    // The reply is held back for 1500 ms and the flag rises after 100 ms. The limit of 1200 ms
    // lies below the reply time, so the call must give up without waiting for the server.
    api.setOverride([](const FakeWikiApi::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return std::optional<FakeWikiApi::Reply>();
    });
    sp::CancelFlag flag{false};
    auto start = Clock::now();
    {
        LateCancel late(flag, 100);
        EXPECT_THROW(sp::wikiApi("en", {{"action", "query"}}, &flag, {}), sp::CancelledError);
    }
    EXPECT_LT(msSince(start), 1200);

    api.setOverride({});
    api.failNext(1, 503, "30");
    // Resetting works only because the helper thread was joined at the end of the block above;
    // otherwise it could set the flag again.
    flag = false;
    start = Clock::now();
    int heard = 0;
    {
        LateCancel late(flag, 100);
        EXPECT_THROW(sp::wikiApi("en", {{"action", "query"}}, &flag, [&](int s) { heard = s; }), sp::CancelledError);
    }
    // The wait is announced before it begins, so the callback hears 30 although the wait is
    // cancelled.
    EXPECT_EQ(heard, 30);
    EXPECT_LT(msSince(start), 2000);
}

TEST_F(WikiApi, CancelledOrForeignLanguageCallsSendNothing) {
    sp::CancelFlag flag{true};
    EXPECT_THROW(sp::wikiApi("en", {}, &flag, {}), sp::CancelledError);
    EXPECT_THROW(sp::detail::httpGet(api.apiBase(), &flag, {}, false), sp::CancelledError);
    // The code becomes part of an address, so an empty one, capitals, dots, a leading digit or 26
    // letters are refused before any request. The zero count below covers these and the cancelled
    // calls.
    for (const char* lang : {"", "EN", "evil.example.com/x?", "en.m", "1en", "abcdefghijklmnopqrstuvwxyz"})
        EXPECT_THROW(sp::wikiApi(lang, {{"action", "query"}}, nullptr, {}), std::runtime_error) << lang;
    EXPECT_EQ(api.requestCount(), 0);
}

TEST(WikiApiTransport, NoServerGivesTheTransportSentence) {
    // Points the API base at a loopback port with no listener, so the connection itself fails and
    // no HTTP status exists to report.
    qbtest::ScopedEnv env{qb::extract::kWikiApiBaseEnv,
                          "http://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort()) + "/{lang}/w/api.php"};
    try {
        sp::wikiApi("en", {}, nullptr, {});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "The request to Wikipedia failed: The connection to the site failed.");
    }
}

TEST(PageDownload, AnErrorStatusIsAResultNotAnException) {
    qbtest::LoopbackHttpServer web;
    web.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<p>no</p>", "text/html");
    });
    web.start();
    // Unlike wikiApi, which throws on a 404, httpGet returns the status with a ready sentence and
    // leaves the decision to its caller.
    const qb::extract::HttpResult r = sp::detail::httpGet(web.url("/gone"), nullptr, {}, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.error, "The site answered with HTTP 404. Check the address.");
}

}  // namespace

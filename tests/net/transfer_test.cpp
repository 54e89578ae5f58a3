/*
 * Exercises the wrapper that runs a transfer body and turns its outcome into a result plus
 * progress reports, along with the helpers for reporting, cancellable waiting, checksums and the
 * network hint. The runTransfer tests pass a lambda in place of real network work, so the test
 * picks the outcome: a returned string becomes the remote path, and a thrown value becomes the
 * error. Recorder keeps the reports so that their number and content can be checked afterwards.
 * The wait tests are the ones that depend on the clock.
 */
#include "net/transfer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace qb;
using namespace qb::net::detail;

namespace {

// The callback captures this, so the recorder must stay in place and outlive any call that still
// holds the callback.
struct Recorder {
    std::vector<TransferProgress> reports;
    ProgressCallback callback() {
        return [this](const TransferProgress& p) { reports.push_back(p); };
    }
};

OutputFile fileOf(std::string data) {
    OutputFile f;
    f.fileName = "a.epub";
    f.data = std::move(data);
    return f;
}

// "YYYY-MM-DDTHH:MM:SSZ"
bool isTimestamp(const std::string& s) {
    // A 'd' stands for any digit and the other characters must match exactly. Only the form is
    // checked, so "9999-99-99T99:99:99Z" would pass too.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (s.size() != shape.size()) return false;
    // The length check above keeps shape[i] in range. The cast matters because isdigit is
    // undefined for a negative char.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
    return true;
}

}  // namespace

TEST(ErrorKindKey, NamesEveryKindAndUnknownOutside) {
    // 7 is the kind that really means unknown; 8 and -1 lie outside the range and must end at the
    // same key.
    const std::vector<std::pair<int, std::string>> table = {
        {0, "network"}, {1, "not-found"}, {2, "auth"},    {3, "exists"},  {4, "unsupported"},
        {5, "cancelled"}, {6, "device"},  {7, "unknown"}, {8, "unknown"}, {-1, "unknown"}};
    for (const auto& [kind, key] : table) EXPECT_EQ(qb::net::errorKindKey(kind), key) << kind;
}

TEST(RunTransfer, SuccessReportsCompleteWithRemotePath) {
    Recorder rec;
    // The body returns just a path, so the count of 5 must come from the size of the file data
    // "12345".
    const auto r = runTransfer(fileOf("12345"), rec.callback(), [] { return std::string("/Books/a.epub"); });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remotePath, "/Books/a.epub");
    EXPECT_EQ(r.bytes, 5u);
    EXPECT_FALSE(r.error.has_value());
    EXPECT_TRUE(isTimestamp(r.startedAt));
    EXPECT_TRUE(isTimestamp(r.finishedAt));
    // The body reports nothing, so this one report is added by runTransfer itself. ASSERT stops
    // here on a wrong count, before the indexing below could go out of bounds.
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].phase, TransferPhase::complete);
    EXPECT_EQ(rec.reports[0].message, "Saved as /Books/a.epub");
    EXPECT_DOUBLE_EQ(rec.reports[0].fraction, 1.0);
    EXPECT_EQ(rec.reports[0].done, 5u);
    EXPECT_EQ(rec.reports[0].total, 5u);
}

TEST(RunTransfer, EmptyRemotePathSaysDone) {
    Recorder rec;
    // An empty path is still a success; just the final message changes, as there is no name to
    // show.
    const auto r = runTransfer(fileOf("x"), rec.callback(), [] { return std::string(); });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remotePath, "");
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].message, "Done");
}

TEST(RunTransfer, FailuresBecomeErrorsWithOneFailedReport) {
    struct Case {
        std::function<std::string()> body;
        int kind;
        std::string message;
    };
    // Three ways to fail: a NetError keeps its own kind and text, a standard exception becomes
    // kind 7 with its text after a prefix, and a thrown int, which carries no text, gets a fixed
    // sentence.
    const std::vector<Case> cases = {
        {[]() -> std::string { throw NetError(2, "Refused."); }, 2, "Refused."},
        {[]() -> std::string { throw std::runtime_error("boom"); }, 7, "Unexpected error: boom"},
        {[]() -> std::string { throw 42; }, 7, "An unknown error occurred."},
    };
    for (const auto& c : cases) {
        Recorder rec;
        const auto r = runTransfer(fileOf("12345"), rec.callback(), c.body);
        EXPECT_FALSE(r.ok);
        // Nothing counts as sent after a failure, although the file holds 5 bytes.
        EXPECT_EQ(r.bytes, 0u);
        EXPECT_EQ(r.remotePath, "");
        EXPECT_TRUE(isTimestamp(r.finishedAt));
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->kind, c.kind);
        EXPECT_EQ(r.error->message, c.message);
        ASSERT_EQ(rec.reports.size(), 1u);
        EXPECT_EQ(rec.reports[0].phase, TransferPhase::failed);
        // A failed report carries -1 and zero counts, which sets it apart from a fraction between
        // 0 and 1.
        EXPECT_DOUBLE_EQ(rec.reports[0].fraction, -1.0);
        EXPECT_EQ(rec.reports[0].done, 0u);
        EXPECT_EQ(rec.reports[0].total, 0u);
        EXPECT_EQ(rec.reports[0].message, c.message);
    }
}

TEST(RunTransfer, EmptyOrThrowingProgressDoesNotChangeTheResult) {
    const auto body = [] { return std::string("/x"); };
    const auto quiet = runTransfer(fileOf("ab"), ProgressCallback{}, body);
    EXPECT_TRUE(quiet.ok);
    int calls = 0;
    const auto loud = runTransfer(fileOf("ab"), [&](const TransferProgress&) {
        ++calls;
        throw std::runtime_error("observer broke");
    }, [&] {
        // If reportProgress let this int escape, runTransfer would see it as a failure of the body
        // and loud.ok would be false.
        reportProgress([&](const TransferProgress&) { throw 1; }, 2, "x", 0, 0, 0);
        return std::string("/x");
    });
    EXPECT_TRUE(loud.ok);
    EXPECT_EQ(loud.remotePath, "/x");
    // The report made inside the body went to its own lambda, so the outer observer sees just the
    // closing one, and its exception is swallowed as well.
    EXPECT_EQ(calls, 1);
}

TEST(ReportProgress, BuildsTheRecordInOrder) {
    Recorder rec;
    // The phase goes in as the number 2 and comes out as uploading. The values 0.25, 10 and 40 all
    // differ, so swapped arguments would show.
    reportProgress(rec.callback(), 2, "Uploading", 0.25, 10, 40);
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].phase, TransferPhase::uploading);
    EXPECT_EQ(rec.reports[0].message, "Uploading");
    EXPECT_DOUBLE_EQ(rec.reports[0].fraction, 0.25);
    EXPECT_EQ(rec.reports[0].done, 10u);
    EXPECT_EQ(rec.reports[0].total, 40u);
}

TEST(WaitOrCancel, StopsSoonAfterTheFlagIsSet) {
    CancelFlag flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag = true;
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        // The full wait of 2000 ms would break the 500 ms bound below, so passing needs the flag
        // to be looked at during the wait, not just before or after it.
        waitOrCancel(2000, &flag);
        FAIL() << "not cancelled";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind, 5);
        EXPECT_STREQ(e.what(), "The transfer was cancelled.");
    }
    setter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(WaitOrCancel, ZeroWaitStillLooksAtTheFlag) {
    // With the flag already set, a zero or negative wait must still throw rather than return
    // early.
    CancelFlag set{true};
    EXPECT_THROW(waitOrCancel(0, &set), NetError);
    EXPECT_THROW(waitOrCancel(-5, &set), NetError);
    const auto start = std::chrono::steady_clock::now();
    // A null flag means that the wait cannot be cancelled.
    EXPECT_NO_THROW(waitOrCancel(0, nullptr));
    CancelFlag clear{false};
    EXPECT_NO_THROW(waitOrCancel(20, &clear));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(Crc32, MatchesZlib) {
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    std::string bytes;
    // 131 is odd, so any 256 steps in a row produce all byte values once; i = 2 gives 262 & 0xFF =
    // 6.
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 131) & 0xFF);
    // The leading :: selects zlib's function; the unqualified name is the one under test.
    EXPECT_EQ(crc32(bytes), ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(NetworkHints, OneLine) {
    EXPECT_EQ(addNetworkHints(), std::vector<std::string>{
        "The device must show the File Transfer screen and be on the same network as this computer."});
}

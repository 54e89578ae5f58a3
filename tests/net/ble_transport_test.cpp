/*
 * Drives the simulated Bluetooth transport and pins down its report sequence, messages, timing and
 * cancellation. One thread per send stores the result and the progress reports in its own record,
 * and the main thread checks the records after joining. Nothing goes to a real device, so the
 * expected texts and byte counts are exact. The later tests cover a cancel raised from a progress
 * callback, a cancel set beforehand, and the fixed probe answer.
 */
#include "net/ble_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qb;
using qb::net::detail::BleMockTransport;

namespace {

OutputFile fileOf(const std::string& name, std::string data) {
    OutputFile f;
    f.fileName = name;
    f.data = std::move(data);
    return f;
}

DeviceProfile withFolder(const std::string& folder) {
    DeviceProfile p;
    p.method = TransportMethod::ble;
    p.host = "";
    p.targetFolder = folder;
    return p;
}

// One send and what it produced. A thread fills the result and the reports of one element only, so
// the records need no lock, but the vector must not grow or go away until the threads are joined.
struct SendRun {
    OutputFile file;
    std::string folder;
    TransferResult result;
    std::vector<TransferProgress> reports;
};

// Each send takes about 1.2 s: run them side by side (the transport holds no state).
void runAll(std::vector<SendRun>& runs) {
    std::vector<std::thread> threads;
    // run is a reference to the vector element, so the capture by reference still means that
    // element after the loop has moved on.
    for (auto& run : runs)
        threads.emplace_back([&run] {
            run.result = BleMockTransport::instance().send(withFolder(run.folder), run.file,
                                                           [&run](const TransferProgress& p) { run.reports.push_back(p); },
                                                           nullptr);
        });
    for (auto& t : threads) t.join();
}

}  // namespace

TEST(BleMockTransport, SimulatedSends) {
    std::vector<SendRun> runs(5);
    runs[0].file = fileOf("empty.epub", "");
    runs[1].file = fileOf("two.epub", std::string(245, 'a'));
    runs[1].folder = "/";
    runs[2].file = fileOf("hundred.epub", std::string(100, 'b'));
    runs[2].folder = "Books\\Sci Fi";
    runs[3].file = fileOf("many.epub", std::string(244 * 100, 'c'));
    // A folder of blanks ends up as the root, while runs[0], whose folder is left unset, gets the
    // default folder.
    runs[3].folder = "   ";
    runs[4].file = fileOf("check.epub", "123456789");
    const auto start = std::chrono::steady_clock::now();
    runAll(runs);
    // Leaves 50 ms of slack under the 1.2 s of one send. Only a lower bound is checked, so a busy
    // machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1150));

    for (const auto& run : runs) {
        ASSERT_TRUE(run.result.ok) << run.file.fileName;
        // 21 reports: pairing, metadata, 16 upload steps at indexes 2 to 17, then checksum, commit
        // and complete.
        ASSERT_EQ(run.reports.size(), 21u);
        EXPECT_EQ(run.reports[0].message, "Pairing with the reader (simulated)");
        EXPECT_EQ(run.reports[0].phase, TransferPhase::connecting);
        EXPECT_EQ(run.reports[1].message, "Sending metadata: " + run.file.fileName + ", " +
                                              std::to_string(run.file.data.size()) + " bytes (simulated)");
        for (int i = 1; i <= 16; ++i) {
            const auto& step = run.reports[1 + i];
            EXPECT_EQ(step.phase, TransferPhase::uploading);
            EXPECT_DOUBLE_EQ(step.fraction, i * 0.0625);
            // Integer division rounds down: for 245 bytes, step 9 gives 2205 / 16 = 137. Step 16
            // gives the full size, so the upload ends exactly at the total.
            EXPECT_EQ(step.done, run.file.data.size() * i / 16);
            EXPECT_EQ(step.total, run.file.data.size());
        }
        EXPECT_EQ(run.reports[18].phase, TransferPhase::verifying);
        EXPECT_EQ(run.reports[20].phase, TransferPhase::complete);
        EXPECT_EQ(run.reports[20].message, "Saved as " + run.result.remotePath);
    }
    // Empty file: one chunk, zero checksum, default folder.
    EXPECT_EQ(runs[0].reports[2].message, "Chunk 1 of 1 (simulated)");
    EXPECT_EQ(runs[0].reports[17].message, "Chunk 1 of 1 (simulated)");
    EXPECT_EQ(runs[0].reports[18].message, "Checking CRC32 00000000 (simulated)");
    EXPECT_EQ(runs[0].reports[19].message, "Committing to /Books/Quillbeam/ (simulated)");
    EXPECT_EQ(runs[0].result.remotePath, "/Books/Quillbeam/empty.epub");
    // 245 bytes: chunk 1 in steps 1 to 8, chunk 2 in steps 9 to 16.
    EXPECT_EQ(runs[1].reports[9].message, "Chunk 1 of 2 (simulated)");
    EXPECT_EQ(runs[1].reports[10].message, "Chunk 2 of 2 (simulated)");
    EXPECT_EQ(runs[1].result.remotePath, "/two.epub");
    // 100 bytes: done 6, 12, 18, 25 ...
    EXPECT_EQ(runs[2].reports[2].done, 6u);
    EXPECT_EQ(runs[2].reports[5].done, 25u);
    EXPECT_EQ(runs[2].result.remotePath, "/Books/Sci Fi/hundred.epub");
    // 100 chunks jump: 7, 13, ... 100.
    EXPECT_EQ(runs[3].reports[2].message, "Chunk 7 of 100 (simulated)");
    EXPECT_EQ(runs[3].reports[17].message, "Chunk 100 of 100 (simulated)");
    EXPECT_EQ(runs[3].result.remotePath, "/many.epub");
    // cbf43926 is the well-known CRC-32 check value of the text 123456789.
    EXPECT_EQ(runs[4].reports[18].message, "Checking CRC32 cbf43926 (simulated)");
}

TEST(BleMockTransport, CancelDuringTheChunks) {
    CancelFlag cancel{false};
    std::vector<TransferProgress> reports;
    const auto r = BleMockTransport::instance().send(withFolder(""), fileOf("a.epub", "abc"),
                                                     [&](const TransferProgress& p) {
                                                         reports.push_back(p);
                                                         // The flag is raised while the first chunk step is
                                                         // being reported, so the transport has to look at it
                                                         // again before it reports a second one.
                                                         if (p.phase == TransferPhase::uploading) cancel = true;
                                                     },
                                                     &cancel);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error->kind, 5);
    EXPECT_EQ(r.error->message, "The transfer was cancelled.");
    ASSERT_EQ(reports.size(), 4u);  // pairing, metadata, the first chunk step, failed
    EXPECT_EQ(reports.back().phase, TransferPhase::failed);

    CancelFlag already{true};
    reports.clear();
    const auto none = BleMockTransport::instance().send(withFolder(""), fileOf("a.epub", "abc"),
                                                        [&](const TransferProgress& p) { reports.push_back(p); }, &already);
    EXPECT_EQ(none.error->kind, 5);
    EXPECT_EQ(reports.size(), 1u);
}

TEST(BleMockTransport, ProbeAndIdentity) {
    auto& t = BleMockTransport::instance();
    const auto start = std::chrono::steady_clock::now();
    const auto p = t.probe(DeviceProfile{});
    // Allows 5 ms under the 200 ms wait. The latency is compared for equality below, so it has to
    // be the fixed figure and not a measured time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(195));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.latencyMs, 200);
    EXPECT_EQ(p.info, R"({"chunkSize":244,"service":"3c9e51d7-0001-4a6b-8000-00000000e2a4","simulated":true})");
    EXPECT_EQ(t.methodIndex(), 4);
    EXPECT_TRUE(t.isAvailable());
    EXPECT_EQ(t.hints(), (std::vector<std::string>{
                             "Bluetooth transfer is a simulation. No data leaves this computer.",
                             "It needs the future Ostrel firmware. CrossPoint has no Bluetooth file transfer."}));
}

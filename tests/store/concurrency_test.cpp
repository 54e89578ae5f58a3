/*
 * Runs saves, transfer records, device updates and listings against one store from many threads
 * and then counts what survived. Every entry and image set carries a version number in all its
 * parts, so a reader can tell a mixture of two saves from a whole one. Writers use unique ids and
 * names, so a lost update shows up as a missing element in a set. Readers add faults to a shared
 * atomic counter, which the main thread checks after all threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "data_dir_fixture.h"
#include "store/device_store.h"
#include "store/library_store.h"
#include "store/pack_store.h"

// Jobs on several threads use the store at once: nothing may be lost and no reader may see
// half of a change.
namespace {

using Images = std::map<std::string, std::string>;

class StoreConcurrency : public storetest::DataDirTest {
protected:
    // Repeats id and version in each text: entry("e0", 3) has the title "e0#3", the body
    // "<p>e0#3</p>" and the file name "e0#3.epub". expectWhole relies on this pattern.
    static qb::LibraryEntry entry(const std::string& id, int version) {
        qb::LibraryEntry e;
        e.article.id = id;
        e.article.title = id + "#" + std::to_string(version);
        e.article.bodyHtml = "<p>" + e.article.title + "</p>";
        e.fileName = e.article.title + ".epub";
        return e;
    }
    // Both images carry the same version, so a pair like "one-1" and "two-2" reveals a mixed save.
    static Images images(int version) {
        const std::string v = std::to_string(version);
        return {{"http://i/1", "one-" + v}, {"http://i/2", "two-" + v}};
    }

    // What the export and send jobs do after a file was made: carry the stored entry over,
    // save it with its images, then record the transfer.
    static void librarySaveStep(const std::string& id, int version, const std::string& recordId) {
        qb::LibraryEntry next = entry(id, version);
        // Loading and saving are separate calls, so another thread may add a record in between.
        // The copied transfers are then out of date, and the store must keep the newer record
        // anyway.
        if (auto stored = qb::store::loadLibraryEntry(id)) {
            next.savedAt = stored->savedAt;
            next.transfers = stored->transfers;
        }
        const Images imgs = images(version);
        qb::store::saveLibraryEntry(next, &imgs);
        qb::TransferRecord r;
        r.id = recordId;
        qb::store::addTransferRecord(id, r);
    }

    // A listed entry is whole: its parts all belong to one save.
    static void expectWhole(const qb::LibraryEntry& e, std::atomic<int>& broken) {
        const std::string& t = e.article.title;
        // rfind with position 0 is a prefix test; the title must begin with the entry's own id and
        // a #.
        const bool ok = t.rfind(e.article.id + "#", 0) == 0 && e.article.bodyHtml == "<p>" + t + "</p>" &&
                        e.fileName == t + ".epub";
        std::set<std::string> ids;
        for (const auto& r : e.transfers) {
            // The tests leave articleId unset in the records they add, so a match shows that the
            // store filled it in.
            if (r.articleId != e.article.id) ++broken;
            ids.insert(r.id);
        }
        // A set smaller than the list means that some record id occurs twice.
        if (!ok || ids.size() != e.transfers.size()) ++broken;
    }
};

TEST_F(StoreConcurrency, ExportAndSendOfOneArticleKeepBothRecords) {
    qb::store::saveLibraryEntry(entry("art", 0));
    // Both jobs read the entry before either saves: the worst order two threads can take.
    auto exportCopy = *qb::store::loadLibraryEntry("art");
    auto sendCopy = *qb::store::loadLibraryEntry("art");
    exportCopy.fileName = "art#0.epub";
    qb::store::saveLibraryEntry(exportCopy);
    qb::TransferRecord exported;
    exported.id = "export";
    qb::store::addTransferRecord("art", exported);
    // sendCopy was read before the "export" record existed, so its own transfer list lacks it.
    // Saving this old copy must not wipe the record.
    qb::store::saveLibraryEntry(sendCopy);
    qb::TransferRecord sent;
    sent.id = "send";
    qb::store::addTransferRecord("art", sent);

    std::vector<std::string> ids;
    const auto afterBoth = qb::store::loadLibraryEntry("art");
    for (const auto& r : afterBoth->transfers) ids.push_back(r.id);
    // Comparing vectors also checks that the records keep the order in which they were added.
    EXPECT_EQ(ids, (std::vector<std::string>{"export", "send"}));

    // The same on real threads, many times over.
    for (int round = 0; round < 5; ++round) {
        // The two jobs save different versions of the same article. Either version may end up
        // stored, but both records have to remain.
        std::thread exportJob([&] { librarySaveStep("art", 1, "export-" + std::to_string(round)); });
        std::thread sendJob([&] { librarySaveStep("art", 2, "send-" + std::to_string(round)); });
        exportJob.join();
        sendJob.join();
    }
    std::set<std::string> all;
    const auto afterRounds = qb::store::loadLibraryEntry("art");
    for (const auto& r : afterRounds->transfers) all.insert(r.id);
    // Two records from the first part plus two for each of the five rounds make 12.
    EXPECT_EQ(all.size(), 12u);
    for (int round = 0; round < 5; ++round) {
        EXPECT_TRUE(all.count("export-" + std::to_string(round)));
        EXPECT_TRUE(all.count("send-" + std::to_string(round)));
    }
}

TEST_F(StoreConcurrency, SavesTransfersAndListingsLoseNothing) {
    constexpr int kEntries = 3;
    constexpr int kPerThread = 8;
    // The entries must exist before the threads start, because the transfer writers only add
    // records and create no entry.
    for (int i = 0; i < kEntries; ++i) qb::store::saveLibraryEntry(entry("e" + std::to_string(i), 0));
    qb::Pack pack;
    pack.id = "pk";
    // Saved up front as well, since readers expect exactly one pack in each listing.
    qb::store::savePack(pack);

    std::atomic<bool> writersDone{false};
    std::atomic<int> broken{0};
    std::atomic<int> listings{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int k = 0; k < kPerThread; ++k) {
                qb::DeviceProfile d = qb::store::defaultDeviceProfile(qb::DeviceKind::crosspoint);
                // Thread and step make the name unique, so 3 threads with 8 devices each must
                // leave 24 names.
                d.name = "dev-" + std::to_string(t) + "-" + std::to_string(k);
                qb::store::upsertDevice(d);
            }
        });
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int k = 0; k < kPerThread; ++k) {
                qb::TransferRecord r;
                r.id = "t-" + std::to_string(t) + "-" + std::to_string(k);
                // The remainder spreads the records over e0 to e2, which makes the threads meet on
                // the same entries.
                qb::store::addTransferRecord("e" + std::to_string(k % kEntries), r);
            }
        });
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&, t] {
            for (int k = 0; k < kPerThread / 2; ++k)
                librarySaveStep("e" + std::to_string(k % kEntries), 10 * t + k, "s-" + std::to_string(t) + "-" + std::to_string(k));
        });
    writers.emplace_back([&] {
        for (int k = 0; k < kPerThread; ++k) {
            qb::TransferRecord r;
            r.id = "p-" + std::to_string(k);
            qb::store::addPackTransfer("pk", "book.epub", r);
        }
    });

    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            // Readers go on for as long as anything is being written, so listings overlap with
            // saves.
            while (!writersDone) {
                for (const auto& e : qb::store::listLibraryEntries()) expectWhole(e, broken);
                const auto devices = qb::store::listDevices();
                for (const auto& d : devices)
                    if (d.id.size() != 36 || d.name.rfind("dev-", 0) != 0 || d.createdAt.empty()) ++broken;
                const Images imgs = qb::store::loadEntryImages("e0");
                // No images is a valid state, because e0 was first saved without them and gets
                // some only from librarySaveStep.
                if (!imgs.empty()) {
                    // Cuts off the four characters of "one-": from "one-12" remains "12", and the
                    // partner must then be "two-12".
                    const std::string v = imgs.at("http://i/1").substr(4);
                    if (imgs.size() != 2 || imgs.at("http://i/2") != "two-" + v) ++broken;
                }
                if (qb::store::listPacks().size() != 1) ++broken;
                ++listings;
            }
        });

    for (auto& th : writers) th.join();
    // Set only after all writers are joined, or the readers would stop while changes are still
    // under way. The readers are joined next, so the counters are final when checked.
    writersDone = true;
    for (auto& th : readers) th.join();

    EXPECT_EQ(broken.load(), 0);
    // Without at least one finished pass, a broken count of 0 would prove nothing.
    EXPECT_GT(listings.load(), 0);

    std::set<std::string> names;
    for (const auto& d : qb::store::listDevices()) names.insert(d.name);
    EXPECT_EQ(names.size(), 3u * kPerThread);

    std::set<std::string> recordIds;
    for (const auto& e : qb::store::listLibraryEntries()) {
        for (const auto& r : e.transfers) {
            EXPECT_EQ(r.articleId, e.article.id);
            recordIds.insert(r.id);
        }
    }
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < kPerThread; ++k) EXPECT_TRUE(recordIds.count("t-" + std::to_string(t) + "-" + std::to_string(k)));
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < kPerThread / 2; ++k)
            EXPECT_TRUE(recordIds.count("s-" + std::to_string(t) + "-" + std::to_string(k)));
    // 24 plain transfers and 2 times 4 from the save steps make 32. Equality also rules out ids
    // that nobody wrote.
    EXPECT_EQ(recordIds.size(), 3u * kPerThread + 2u * (kPerThread / 2));
    EXPECT_EQ(qb::store::listPackTransfers("pk").transfers.size(), static_cast<size_t>(kPerThread));
}

TEST_F(StoreConcurrency, ClearLibraryTakesTheLockTwiceOnOneThread) {
    qb::store::saveLibraryEntry(entry("a", 1));
    qb::Pack pack;
    pack.id = "pk";
    qb::store::savePack(pack);
    // The call gets a thread of its own and is joined at once. If a second locking on the same
    // thread blocked, join would not return and the test would hang rather than fail.
    std::thread clearer([] { qb::store::clearLibrary(); });
    clearer.join();
    EXPECT_TRUE(qb::store::listLibraryEntries().empty());
    // Clearing the library removes the packs along with the entries.
    EXPECT_TRUE(qb::store::listPacks().empty());
}

}  // namespace

/*
 * Forks a child that rewrites the settings, device, library and pack files without end, kills it
 * with SIGKILL after a random delay, and checks from the parent what is on disk. Each turn of the
 * child's loop has a number n that goes into several members of the same file, so the parent can
 * read n from one member and demand that the others agree. The rounds share one data folder, so a
 * later child saves over whatever an earlier kill left. A pipe tells the parent that the child has
 * finished its first turn, and only then does the delay begin.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <random>
#include <set>

#include "data_dir_fixture.h"
#include "store/device_store.h"
#include "store/library_store.h"
#include "store/pack_store.h"
#include "store/settings_store.h"

// A process that saves in a loop is killed at random moments; every store file must then
// hold one whole state, old or new, never a mixture or a broken text.
namespace {

using nlohmann::json;

// The long runs make a partial or mixed write visible: one marker from another turn, or one cut
// short, breaks the comparison.
std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// The closing bracket ends the number, so 12 cannot pass for the start of 123, and checkImages can
// cut the first marker out of a run.
std::string marker(long n) { return "[" + std::to_string(n) + "]"; }

// The number that a self-describing text like "t-123" carries.
long numberAfter(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. A mismatch is recorded but does not stop here; std::stol then throws if no number
    // follows.
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    return std::stol(text.substr(prefix.size()));
}

// Saves every store file in turn, starting at a different file each round, and tells the
// parent through readyFd when it is up to speed.
[[noreturn]] void saveForever(long first, int startAt, int readyFd) {
    const std::map<std::string, std::string> noImages;
    // The order of the steps matters to startAt, which picks the first one by index. A step gets
    // only n and builds its texts from it, so nothing is carried from one save to the next.
    std::vector<std::function<void(long)>> steps = {
        [](long n) {
            qb::Settings s;
            s.lastExportDir = "round-" + std::to_string(n);
            s.style.customCss = repeated(marker(n), 100);
            // Keeps the port between 1000 and 60999: n = 100000 gives 1000 + 40000 = 41000.
            // checkAll repeats this formula, so both must change together.
            s.helperPort = static_cast<int>(1000 + n % 60000);
            qb::store::saveSettings(s);
        },
        [](long n) {
            qb::DeviceProfile d;
            d.id = "dev";
            d.name = "R-" + std::to_string(n);
            d.host = "reader.local";
            d.notes = repeated(marker(n), 50);
            qb::store::upsertDevice(d);
        },
        [](long n) {
            qb::LibraryEntry e;
            e.article.id = "e1";
            e.article.title = "t-" + std::to_string(n);
            e.article.bodyHtml = repeated("<p>" + marker(n) + "</p>", 100);
            e.fileName = "f-" + std::to_string(n);
            // Two images of very different length, both from the same n. A folder that mixed two
            // turns would show different markers in them.
            const std::map<std::string, std::string> images = {{"http://img/1", repeated(marker(n), 1000)},
                                                               {"http://img/2", repeated(marker(n), 10)}};
            qb::store::saveLibraryEntry(e, &images);
        },
        [](long n) {
            // The id differs in each turn, so the stored list keeps growing and a record written
            // twice shows up as a repeated id.
            qb::TransferRecord r;
            r.id = "r-" + std::to_string(n);
            qb::store::addTransferRecord("e1", r);
        },
        [](long n) {
            qb::Pack p;
            p.id = "p1";
            p.title = "t-" + std::to_string(n);
            qb::PackPage page;
            page.article = qb::Article{};
            page.article->bodyHtml = repeated(marker(n), 100);
            p.pages = {page, page};
            const std::map<std::string, std::string> images = {{"http://img/1", repeated(marker(n), 1000)},
                                                               {"http://img/2", repeated(marker(n), 10)}};
            qb::store::savePack(p, &images);
        },
        [](long n) { qb::store::addPackTransfer("p1", "b-" + std::to_string(n), std::nullopt); },
    };
    // The loop has no exit; the parent's kill ends it.
    for (long n = first;; ++n) {
        // A new process runs slowly while it first touches its memory: the parent starts
        // its random wait once one turn is done.
        if (n == first + 1) {
            // The negation before the void cast keeps compilers from warning about an ignored
            // result, which a void cast alone may not do.
            const char byte = 1;
            (void)!::write(readyFd, &byte, 1);
        }
        for (size_t i = 0; i < steps.size(); ++i) {
            try {
                // With startAt 1 the order is device, entry, entry transfer, pack, pack transfer,
                // settings. The sum wraps around, so a turn still tries each step once.
                steps[(i + startAt) % steps.size()](n);
            } catch (const std::exception&) {
                // A transfer before the entry's first save; the next turn has it.
            }
        }
    }
}

// A data folder in memory when the system has one: the kills test what a process leaves
// behind, not the disk, and without the disk's syncs the loop turns many times per round.
class MemoryFolder {
public:
    MemoryFolder() {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : fallback_.str();
        // mkdtemp replaces the six X characters in place, so templ holds the real folder name only
        // after the call.
        std::string templ = base + "/qbstore-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a folder");
        path_ = templ;
    }
    ~MemoryFolder() {
        // The overload with an error code reports file system errors without throwing, which
        // matters inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    // Lives as long as this object because path_ may lie inside it; the destructor's body removes
    // path_ before this member goes.
    qbtest::TempDir fallback_;
    std::filesystem::path path_;
};

class KillSafety : public ::testing::Test {
protected:
    MemoryFolder dir;
    // Initialised from dir, so dir must stay declared above it. The forked child inherits the
    // variable and saves into the same folder.
    qbtest::ScopedEnv env{"QB_DATA_DIR", dir.path().string()};
    // Number of transfer ids at the last check. It carries over from round to round, since one
    // test body runs them all.
    size_t transfersSeen = 0;

    std::string get(const std::string& rel) const { return qbtest::readAll(dir.path() / rel); }
    bool exists(const std::string& rel) const { return std::filesystem::exists(dir.path() / rel); }

    json parsed(const std::string& rel) {
        // With exceptions off, a broken text gives a discarded value. The failure recorded below
        // is not fatal, so callers must test is_discarded before they read members.
        const json doc = json::parse(get(rel), nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << rel << " does not parse";
        return doc;
    }

    // Image folders hold two images of one state.
    void checkImages(const std::map<std::string, std::string>& images, const char* what) {
        if (images.empty()) return;  // nothing saved yet
        ASSERT_EQ(images.size(), 2u) << what;
        const std::string& small = images.at("http://img/2");
        ASSERT_GE(small.size(), 3u);
        // Takes the first marker, so "[7][7]" gives "[7]", and rebuilds both images from it.
        // Without a bracket, npos + 1 wraps to 0, the marker is empty and the comparison fails.
        const std::string m = small.substr(0, small.find(']') + 1);
        EXPECT_EQ(small, repeated(m, 10)) << what;
        EXPECT_EQ(images.at("http://img/1"), repeated(m, 1000)) << what;
    }

    void checkAll(std::map<std::string, bool>& seen) {
        for (const char* rel : {"settings.json", "devices.json", "library/e1/entry.json", "packs/p1/pack.json"}) {
            // A file may be absent until its first save, but once a round has found it, it must be
            // there in later rounds. The first lookup inserts false.
            if (seen[rel]) {
                EXPECT_TRUE(exists(rel)) << rel << " vanished";
            }
            seen[rel] = exists(rel);
        }
        if (exists("settings.json")) {
            const json doc = parsed("settings.json");
            if (doc.is_discarded()) return;
            const long n = numberAfter(doc.at("lastExportDir"), "round-");
            EXPECT_EQ(doc["style"]["customCss"], repeated(marker(n), 100));
            EXPECT_EQ(doc["helperPort"], 1000 + n % 60000);
        }
        if (exists("devices.json")) {
            const json doc = parsed("devices.json");
            if (doc.is_discarded()) return;
            // The child saves the device under one id, so repeated upserts must leave a single
            // element.
            ASSERT_EQ(doc.size(), 1u);
            const long n = numberAfter(doc[0].at("name"), "R-");
            EXPECT_EQ(doc[0]["notes"], repeated(marker(n), 50));
        }
        if (exists("library/e1/entry.json")) {
            const json doc = parsed("library/e1/entry.json");
            if (doc.is_discarded()) return;
            const long n = numberAfter(doc["article"].at("title"), "t-");
            EXPECT_EQ(doc["article"]["bodyHtml"], repeated("<p>" + marker(n) + "</p>", 100));
            EXPECT_EQ(doc["fileName"], "f-" + std::to_string(n));
            std::set<std::string> ids;
            // A set merges equal ids, so a set smaller than the list means a doubled record.
            for (const auto& t : doc["transfers"]) ids.insert(t.at("id").get<std::string>());
            EXPECT_EQ(ids.size(), doc["transfers"].size()) << "a transfer record was doubled";
            // The entry step saves without any transfers, yet the stored ones must survive it. If
            // 40 were seen after one round, the next must find at least 40.
            EXPECT_GE(ids.size(), transfersSeen) << "a transfer record was lost";
            transfersSeen = ids.size();
        }
        if (exists("packs/p1/pack.json")) {
            const json doc = parsed("packs/p1/pack.json");
            if (doc.is_discarded()) return;
            const long n = numberAfter(doc["pack"].at("title"), "t-");
            ASSERT_EQ(doc["pack"]["pages"].size(), 2u);
            for (const auto& page : doc["pack"]["pages"])
                EXPECT_EQ(page["article"]["bodyHtml"], repeated(marker(n), 100));
        }
        // Each image pair is checked only against itself, so an entry text from turn 8 beside
        // images from turn 7 passes.
        checkImages(qb::store::loadEntryImages("e1"), "entry images");
        checkImages(qb::store::loadPackImages("p1"), "pack images");
    }
};

TEST_F(KillSafety, EveryFileHoldsAWholeStateAfterEachKill) {
    // Seeded afresh, so each run kills at other moments.
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> delayUs(0, 30000);
    std::map<std::string, bool> seen;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // Round 0 counts from 100000 and round 1 from 200000, which keeps record ids distinct
            // while a child makes fewer than 100000 turns. The call does not return, so the child
            // never reaches the checks below.
            saveForever(100000L * (round + 1), round, ready[1]);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its write end, so if the child dies early this read returns 0 and
        // the assertion fails instead of waiting forever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(delayUs(rng)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Waits until the child is really gone; reading earlier could meet a save still in
        // progress.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended on its own";
        checkAll(seen);
        // A failure inside checkAll does not leave this test by itself, so the loop stops here and
        // names the round.
        if (HasFatalFailure() || HasNonfatalFailure()) FAIL() << "after round " << round;
    }
    // The store still works over whatever the kills left behind.
    qb::TransferRecord r;
    r.id = "final";
    EXPECT_NO_THROW(qb::store::addTransferRecord("e1", r));
    // The steps reuse one id per kind, so a count of 1 also shows that leftovers of interrupted
    // saves are not listed as entries of their own.
    EXPECT_EQ(qb::store::listLibraryEntries().size(), 1u);
    EXPECT_EQ(qb::store::listPacks().size(), 1u);
    EXPECT_EQ(qb::store::listDevices().size(), 1u);
}

}  // namespace

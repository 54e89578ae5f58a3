/*
 * Pins down the exact results of the string, time, id, file and data folder helpers, mostly
 * through tables of inputs and wanted outputs. File tests work inside a TempDir, so what they
 * create stays apart from the real folders. The data folder tests also change the environment and
 * the current folder, which the whole process shares, so guard objects put both back when their
 * scope ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core/helpers.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Sets or unsets one environment variable for the scope, restoring the old state.
class EnvVar {
public:
    // An absent value means the variable must be unset for the scope. If it wasn't set to begin
    // with, set_ stays empty, as there is nothing to remove or restore.
    EnvVar(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            set_.emplace(name, *value);
        } else {
            if (const char* old = std::getenv(name.c_str())) {
                // Setting and restoring through ScopedEnv, then removing for the scope.
                set_.emplace(name, old);
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::optional<qbtest::ScopedEnv> set_;
};

// Runs in another current folder for the scope.
class ScopedCwd {
public:
    // old_ is filled before the body runs, so it holds the folder from before the change.
    explicit ScopedCwd(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

}  // namespace

TEST(Trim, StripsOnlyAsciiWhiteSpace) {
    EXPECT_EQ(qb::trim(" \t\r\n\v\fabc \t\r\n\v\f"), "abc");
    EXPECT_EQ(qb::trim("a b"), "a b");
    EXPECT_EQ(qb::trim(" \t\n"), "");
    EXPECT_EQ(qb::trim(""), "");
    // The bytes C2 A0 are a no-break space in UTF-8; trimming must leave them whole.
    EXPECT_EQ(qb::trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
}

TEST(ToLowerAscii, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(qb::toLowerAscii("\xC3\x84" "BC"), "\xC3\x84" "bc");
    // '@', '[', '`' and '{' sit just outside the two letter ranges, so a range check that is off
    // by one shows here.
    EXPECT_EQ(qb::toLowerAscii("AZaz09@[`{"), "azaz09@[`{");
}

TEST(HtmlEscape, EscapesTheFiveSpecialCharacters) {
    const std::string out = qb::htmlEscape("\"&'<>");
    EXPECT_EQ(out, "&quot;&amp;&#39;&lt;&gt;");
    // 6 + 5 + 5 + 4 + 4 characters.
    EXPECT_EQ(out.size(), 24u);
    EXPECT_EQ(qb::htmlEscape("a\xC3\xA9 b"), "a\xC3\xA9 b");
}

TEST(JoinPath, Table) {
    struct Case {
        const char* a;
        const char* b;
        const char* want;
    } cases[] = {
        {"", "b", "b"},         {"a", "", "a"},       {"a/", "b", "a/b"},   {"a\\", "b", "a\\b"},
        {"a", "b", "a/b"},      {"a", "/b", "a//b"},  {"", "", ""},         {"/x/y", "z.json", "/x/y/z.json"},
    };
    // A separator is added only when the first part is non-empty and doesn't already end in '/' or
    // '\\'. A leading slash in the second part is kept, which is why "a" and "/b" give "a//b".
    for (const auto& c : cases) EXPECT_EQ(qb::joinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST(Iso8601, DropsFractionsAndUsesUtc) {
    using namespace std::chrono;
    EXPECT_EQ(qb::formatIso8601(system_clock::time_point(milliseconds(900))), "1970-01-01T00:00:00Z");
    EXPECT_EQ(qb::formatIso8601(system_clock::time_point(seconds(1709647629))), "2024-03-05T14:07:09Z");
    EXPECT_EQ(qb::formatIso8601(system_clock::time_point(seconds(1709647629) + milliseconds(999))),
              "2024-03-05T14:07:09Z");
}

TEST(Iso8601, NowHasTheStampShapeAndIsCurrent) {
    // The stamp is taken between two others, and plain string comparison orders them because the
    // fields have fixed width and run from year to second.
    const auto before = qb::formatIso8601(std::chrono::system_clock::now());
    const std::string now = qb::nowIso8601();
    const auto after = qb::formatIso8601(std::chrono::system_clock::now());
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    ASSERT_EQ(now.size(), shape.size()) << now;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd')
            EXPECT_TRUE(now[i] >= '0' && now[i] <= '9') << now;
        else
            EXPECT_EQ(now[i], shape[i]) << now;
    }
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

namespace {
// A failed ASSERT leaves only this helper; the calling test goes on.
void expectUuidShape(const std::string& id) {
    ASSERT_EQ(id.size(), 36u) << id;
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            ASSERT_EQ(id[i], '-') << id;
        else
            ASSERT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
    }
    // Position 14 opens the third group and holds the version. Position 19 opens the fourth, where
    // the top two bits must be 10, leaving 8, 9, a or b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
}
}  // namespace

TEST(NewUuid, TenThousandFromOneThreadAreDistinctVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
        const std::string id = qb::newUuid();
        expectUuidShape(id);
        ASSERT_TRUE(seen.insert(id).second) << "duplicate " << id;
    }
}

TEST(NewUuid, ShortLivedThreadsNeverRepeatIds) {
    // Every thread seeds its own generator; ids of many short-lived threads must not collide.
    constexpr int kThreads = 400, kPerThread = 4;
    std::vector<std::string> ids(kThreads * kPerThread);
    // Batches of 50 keep the number of live threads down. kThreads must stay a multiple of 50, or
    // the last batch would write past the end of ids.
    for (int batch = 0; batch < kThreads; batch += 50) {
        std::vector<std::thread> threads;
        for (int t = batch; t < batch + 50; ++t)
            threads.emplace_back([&ids, t] {
                // Each thread writes only its own four slots, so no lock is needed: thread 51 with
                // k = 2 fills slot 206.
                for (int k = 0; k < kPerThread; ++k) ids[t * kPerThread + k] = qb::newUuid();
            });
        for (auto& th : threads) th.join();
    }
    std::set<std::string> seen(ids.begin(), ids.end());
    EXPECT_EQ(seen.size(), ids.size());
    for (const auto& id : ids) expectUuidShape(id);
}

TEST(EnsureDir, Cases) {
    qbtest::TempDir tmp;
    EXPECT_TRUE(qb::ensureDir(tmp.str()));
    const std::string nested = (tmp / "a/b/c").string();
    EXPECT_TRUE(qb::ensureDir(nested));
    EXPECT_TRUE(fs::is_directory(nested));
    qbtest::writeAll(tmp / "file", "x");
    EXPECT_FALSE(qb::ensureDir((tmp / "file").string()));
    // The parent here is a regular file, so no folder can be made below it.
    EXPECT_FALSE(qb::ensureDir((tmp / "file/sub").string()));
    EXPECT_FALSE(qb::ensureDir(""));
}

TEST(ReadFile, Cases) {
    qbtest::TempDir tmp;
    bool ok = true;
    EXPECT_EQ(qb::readFile((tmp / "missing").string(), &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(qb::readFile((tmp / "missing").string()), "");
    EXPECT_EQ(qb::readFile((tmp / "missing").string(), nullptr), "");

    // The flag is set to the opposite of the wanted answer first, so a call that leaves it
    // untouched fails the test.
    ok = true;
    EXPECT_EQ(qb::readFile(tmp.str(), &ok), "");
    EXPECT_FALSE(ok) << "a folder is not a readable file";

    // The length is given because the first byte is NUL, which would otherwise end the literal at
    // once.
    const std::string raw("\x00\x0D\x0A", 3);
    qbtest::writeAll(tmp / "raw", raw);
    ok = false;
    EXPECT_EQ(qb::readFile((tmp / "raw").string(), &ok), raw);
    EXPECT_TRUE(ok);

    qbtest::writeAll(tmp / "empty", "");
    ok = false;
    EXPECT_EQ(qb::readFile((tmp / "empty").string(), &ok), "");
    EXPECT_TRUE(ok);

    // 196625 bytes, not a multiple of 64 KiB, with a NUL at 70000, past the first 64 KiB, so
    // neither a short tail nor an embedded zero may cut the result.
    std::string big(3 * 65536 + 17, 'q');
    big[70000] = '\0';
    qbtest::writeAll(tmp / "big", big);
    EXPECT_EQ(qb::readFile((tmp / "big").string(), &ok), big);
    EXPECT_TRUE(ok);
}

// Only regular files are read: a pipe nobody writes to, a device without an end or a folder
// is refused without waiting, and a file over the limit before it is read.
TEST(ReadRegularFile, RefusesAnythingButARegularFileWithinTheLimit) {
    qbtest::TempDir tmp;
    qbtest::StuckFifo fifo(tmp / "pipe");
    qbtest::writeAll(tmp / "ten", "0123456789");
    const std::string link = (tmp / "link").string();
    ASSERT_EQ(::symlink((tmp / "ten").c_str(), link.c_str()), 0);
    struct Case {
        std::string path;
        // The limit is inclusive: ten bytes pass with a limit of 10 and are refused as tooLarge
        // with 9.
        std::uint64_t limit;
        qb::FileRefusal refusal;
        std::string bytes;
    };
    const Case cases[] = {
        {fifo.str(), 100, qb::FileRefusal::notRegular, ""},
        {"/dev/zero", 100, qb::FileRefusal::notRegular, ""},
        {tmp.str(), 100, qb::FileRefusal::notRegular, ""},
        {(tmp / "missing").string(), 100, qb::FileRefusal::unreadable, ""},
        {(tmp / "ten").string(), 10, qb::FileRefusal::none, "0123456789"},
        {(tmp / "ten").string(), 9, qb::FileRefusal::tooLarge, ""},
        {link, 10, qb::FileRefusal::none, "0123456789"},
    };
    for (const Case& c : cases) {
        // Starts as a refusal, so a successful read has to write none.
        qb::FileRefusal refusal = qb::FileRefusal::unreadable;
        EXPECT_EQ(qb::readRegularFile(c.path, c.limit, &refusal), c.bytes) << c.path;
        EXPECT_EQ(refusal, c.refusal) << c.path;
        bool ok = c.refusal != qb::FileRefusal::none;
        qb::readFile(c.path, &ok);
        // readFile is given no limit, so the file that was tooLarge above still reads well here.
        EXPECT_EQ(ok, c.refusal == qb::FileRefusal::none || c.refusal == qb::FileRefusal::tooLarge) << c.path;
    }
    // Checked after the loop, so it covers both readRegularFile and readFile on the pipe.
    EXPECT_FALSE(fifo.readerWaited());
}

TEST(FileFunctions, InvalidUtf8PathsThrowAndTouchNothing) {
    qbtest::TempDir tmp;
    const std::string bad = tmp.str() + "/bad\xFF" "name";
    // C0 AF is an overlong form of '/', which UTF-8 forbids.
    const std::string overlong = tmp.str() + "/\xC0\xAF";
    for (const std::string& p : {bad, overlong}) {
        try {
            qb::writeFileAtomic(p, "x");
            FAIL() << "no exception";
        } catch (const fs::filesystem_error& e) {
            // This ties the test to the wording of the standard library's path conversion error.
            EXPECT_NE(std::string(e.what()).find("Cannot convert character sequence"), std::string::npos) << e.what();
        }
        EXPECT_THROW(qb::readFile(p), fs::filesystem_error);
        EXPECT_THROW(qb::ensureDir(p), fs::filesystem_error);
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    // Valid non-ASCII names work.
    const std::string good = tmp.str() + "/caf\xC3\xA9/\xE2\x82\xAC.txt";
    // The folder in this path doesn't exist yet, so the write has to create it as well.
    EXPECT_TRUE(qb::writeFileAtomic(good, "ok"));
    EXPECT_EQ(qb::readFile(good), "ok");
}

TEST(DataDir, EnvironmentTable) {
    qbtest::TempDir tmp;
    const std::string t = tmp.str();
    using Opt = std::optional<std::string>;
    struct Case {
        const char* name;
        // An absent value leaves the variable unset, while "" sets it to nothing; the table
        // expects both to fall through to the next source, in the order of these fields.
        Opt qbDataDir, appData, xdg, home;
        std::string want;
    } cases[] = {
        {"own folder wins", t + "/own", t + "/app", t + "/xdg", t + "/home", t + "/own"},
        {"own folder kept as typed", t + "/own\\", Opt(), Opt(), t + "/home", t + "/own\\"},
        {"own folder kept with slash", t + "/own2/", Opt(), Opt(), t + "/home", t + "/own2/"},
        {"empty own folder ignored", "", t + "/app", t + "/xdg", t + "/home", t + "/app/quillbeam-sender"},
        {"appdata", Opt(), t + "/app", t + "/xdg", t + "/home", t + "/app/quillbeam-sender"},
        {"appdata with separator", Opt(), t + "/app/", Opt(), t + "/home", t + "/app/quillbeam-sender"},
        {"empty appdata ignored", Opt(), "", t + "/xdg", t + "/home", t + "/xdg/quillbeam-sender"},
        {"xdg data home", Opt(), Opt(), t + "/xdg", t + "/home", t + "/xdg/quillbeam-sender"},
        {"empty xdg uses home", Opt(), Opt(), "", t + "/home", t + "/home/.local/share/quillbeam-sender"},
        {"home default", Opt(), Opt(), Opt(), t + "/home", t + "/home/.local/share/quillbeam-sender"},
        {"nothing set: current folder", "", Opt(), Opt(), Opt(), "./quillbeam-sender"},
        {"empty home: current folder", Opt(), "", "", "", "./quillbeam-sender"},
    };
    // Two rows expect a path relative to the current folder, which would otherwise be created
    // wherever the tests run. Declared after tmp, it is destroyed first, so the old folder is
    // current again before tmp goes.
    ScopedCwd cwd(tmp.path());
    for (const auto& c : cases) {
        // The four guards last for one row, so no row sees the variables of another.
        EnvVar a("QB_DATA_DIR", c.qbDataDir), b("APPDATA", c.appData), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
        const std::string got = qb::dataDir();
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_TRUE(fs::is_directory(got)) << c.name << ": the data folder is created";
    }
}

TEST(DataDir, UncreatableFolderStillReturnsThePath) {
    qbtest::TempDir tmp;
    qbtest::writeAll(tmp / "file", "x");
    // "file" is a regular file, so "file/data" can't be created. dataDir returns the path all the
    // same, and a caller can't tell from the result that the folder is absent.
    qbtest::ScopedEnv env("QB_DATA_DIR", (tmp / "file/data").string());
    EXPECT_EQ(qb::dataDir(), (tmp / "file/data").string());
}

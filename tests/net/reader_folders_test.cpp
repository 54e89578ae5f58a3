/*
 * Tests how remote folders are listed and created on a reading device, over WebDAV and over
 * CrossPoint HTTP. The reply parser and the sorting are first checked on literal input. The public
 * list and create calls then run against an in-process fake reader or a real rclone WebDAV server,
 * with a fresh fixture for each test. Listings are turned into one string by a helper, so a single
 * comparison covers order, names, kinds and file sizes; failures are caught by another helper, so
 * that kind and exact message can be compared. The WebDAV server tests are skipped where rclone is
 * not installed.
 */
#include "net/reader_folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "core/device.h"
#include "support/cpu_growth.h"
#include "support/fake_reader_http.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

using qb::net::RemoteEntry;
using namespace qb::net::detail;
namespace fs = std::filesystem;

namespace {

// Kinds as plain ints, so that they compare directly with the kind held by a TransferError.
constexpr int kAuth = static_cast<int>(qb::TransferErrorKind::auth);
constexpr int kNotFound = static_cast<int>(qb::TransferErrorKind::notFound);
constexpr int kUnsupported = static_cast<int>(qb::TransferErrorKind::unsupported);
constexpr int kDevice = static_cast<int>(qb::TransferErrorKind::device);

// Writes a folder as "[name]" and a file as "name:size", each followed by a space, in the order
// given. A folder's size is not shown, so no expectation here depends on it.
std::string describe(const std::vector<RemoteEntry>& entries) {
    std::string out;
    for (const auto& e : entries)
        out += (e.isDirectory ? "[" + e.name + "]" : e.name + ":" + std::to_string(e.size)) + " ";
    return out;
}

// Runs f and returns a copy of the TransferError it throws. Any other exception passes through and
// fails the test. If nothing is thrown, a non-fatal failure is recorded and a placeholder of kind
// -1 with an empty message is returned, so the caller can go on to its own checks.
template <class F>
qb::TransferError expectTransferError(F&& f) {
    try {
        f();
    } catch (const qb::TransferError& e) {
        return e;
    }
    ADD_FAILURE() << "no TransferError";
    return qb::TransferError(-1, "");
}

qb::DeviceProfile profileWith(qb::TransportMethod method) {
    qb::DeviceProfile p;
    p.method = method;
    p.host = "127.0.0.1";
    p.port = 1;
    return p;
}

// --- Methods -------------------------------------------------------------------------------

TEST(ReaderFolders, OnlyWebDavAndCrossPointHttpHaveFolders) {
    // The calls take the method as a plain number, so values such as -1 can be passed and must be
    // refused too.
    for (int m : {0, 1}) EXPECT_TRUE(qb::net::canListFolders(m)) << m;
    for (int m : {2, 3, 4, 5, -1}) EXPECT_FALSE(qb::net::canListFolders(m)) << m;
}

TEST(ReaderFolders, OtherMethodsAreToldToTypeThePath) {
    auto e = expectTransferError([] {
        (void)qb::net::listRemoteFolder(profileWith(qb::TransportMethod::crosspointWs), "/");
    });
    EXPECT_EQ(e.kind, kUnsupported);
    EXPECT_EQ(e.message, "The method crosspoint-ws cannot list folders on the device. Type the folder path.");

    e = expectTransferError([] {
        qb::net::createRemoteFolder(profileWith(qb::TransportMethod::folder), "/", "News");
    });
    EXPECT_EQ(e.kind, kUnsupported);
    EXPECT_EQ(e.message, "The method folder cannot list folders on the device. Type the folder path.");

    // A number such as 42 is still given a name in the message, and that name is webdav. The text
    // alone therefore does not show which number was passed.
    EXPECT_EQ(cannotListError(42).message, "The method webdav cannot list folders on the device. Type the folder path.");

    // The name is checked before the method.
    e = expectTransferError([] { qb::net::createRemoteFolder(profileWith(qb::TransportMethod::ble), "/", "a/b"); });
    // The ble method would give kUnsupported if it were looked at first; kDevice shows that the
    // name was refused earlier.
    EXPECT_EQ(e.kind, kDevice);
    EXPECT_EQ(e.message, "\"a/b\" is not a valid folder name.");
}

// --- WebDAV replies ------------------------------------------------------------------------

std::string multistatus(const std::string& responses) {
    // Binds the prefix lp1 to a namespace other than DAV:, so tests can offer elements with a
    // familiar local name but a foreign namespace.
    return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" xmlns:lp1="urn:x">)" + responses +
           "</D:multistatus>";
}

// Both arguments are pasted in unescaped, so callers must pass text that is already valid inside
// XML.
std::string response(const std::string& href, const std::string& props) {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Property that marks an entry as a folder. Responses without it are read as files.
const std::string kFolder = "<D:resourcetype><D:collection/></D:resourcetype>";

// A WebDAV server includes the requested folder in its own listing. It has to be recognised by its
// normalised path, whether it comes as an absolute URL, without the final slash, or with a doubled
// slash and a dot segment; otherwise the folder would appear as its own child.
TEST(PropfindReply, SkipsTheListedFolderInAnyForm) {
    for (const std::string self : {"/Books/News/", "http://10.0.0.2:8080/Books/News", "/Books/News", "/Books//News/."}) {
        SCOPED_TRACE(self);
        const auto entries = parsePropfindResponse(
            multistatus(response(self, kFolder) + response("/Books/News/a.epub", "<D:getcontentlength>10</D:getcontentlength>")),
            "/Books/News/");
        EXPECT_EQ(describe(entries), "a.epub:10 ");
    }
}

TEST(PropfindReply, DecodesHrefsAndReadsProperties) {
    // Query and fragment are cut off, %2B becomes a plus and a literal plus stays, so
    // "a%2Bb+c.txt?x=1" gives "a+b+c.txt". Broken escapes such as %G1 are kept as text. Spaces
    // around a length are ignored, while "12ab" and "-5" count as 0. Control characters are
    // dropped and the invalid byte FF becomes U+FFFD. The lp1 collection counts as a folder, and
    // the nested response with another prefix is found too, since neither namespace prefix nor
    // depth matters.
    const std::string body = multistatus(
        response("%20Old%20Books/", kFolder) +
        response("http://host/x/a%2Bb+c.txt?x=1", "<D:getcontentlength> 1234 </D:getcontentlength>") +
        response("/x/top.txt#top", "<D:getcontentlength>12ab</D:getcontentlength>") +
        response("/x/%G1%4", "<D:getcontentlength>-5</D:getcontentlength>") +
        response("/x/lp", "<D:resourcetype><lp1:collection/></D:resourcetype>") +
        response("/x/%C3%A9t%C3%A9.epub", "") + "<D:response><D:propstat/></D:response>" +
        response("/x/bell%07%1B%FF.txt", "") + response("/x/%01", "") +
        "<D:other><d:response xmlns:d=\"DAV:\"><d:href>/x/nested.txt</d:href></d:response></D:other>" +
        response("http://host", kFolder));
    const auto entries = parsePropfindResponse(body, "/x/");
    EXPECT_EQ(describe(entries),
              "[Old Books] a+b+c.txt:1234 top.txt:0 %G1%4:0 [lp] \xC3\xA9t\xC3\xA9.epub:0 bell\xEF\xBF\xBD.txt:0 "
              "nested.txt:0 ");
}

// Text without any response element counts as an empty listing, not as an error, even when it is
// an HTML page.
TEST(PropfindReply, EmptyOrBrokenRepliesGiveNoEntries) {
    EXPECT_TRUE(parsePropfindResponse("", "/").empty());
    EXPECT_TRUE(parsePropfindResponse("not xml at all", "/").empty());
    EXPECT_TRUE(parsePropfindResponse("<html><body>404</body></html>", "/").empty());
}

// 18446744073709551615 is the largest 64-bit value, and one more throws std::out_of_range. This
// differs from malformed lengths such as "12ab", which quietly become 0.
TEST(PropfindReply, ALengthBeyond64BitsFailsTheListing) {
    const std::string body =
        multistatus(response("/a.txt", "<D:getcontentlength>18446744073709551616</D:getcontentlength>"));
    EXPECT_THROW((void)parsePropfindResponse(body, "/"), std::out_of_range);
    const auto max = parsePropfindResponse(
        multistatus(response("/a.txt", "<D:getcontentlength>18446744073709551615</D:getcontentlength>")), "/");
    ASSERT_EQ(max.size(), 1u);
    EXPECT_EQ(max[0].size, 18446744073709551615ull);
}

// By plain byte order "Zips" would come before "books", as capitals have lower codes; ignoring
// case puts it after. A name that is the start of another, "Al" and "Alpha", comes first.
TEST(RemoteEntries, FoldersFirstThenNamesIgnoringAsciiCase) {
    std::vector<RemoteEntry> entries = {{"b.txt", 1, false}, {"Zips", 0, true},   {"A.epub", 2, false},
                                        {"books", 0, true},  {"Alpha", 0, true}, {"Al", 0, true}};
    sortRemoteEntries(entries);
    EXPECT_EQ(describe(entries), "[Al] [Alpha] [books] [Zips] A.epub:2 b.txt:1 ");
}

// --- CrossPoint HTTP ------------------------------------------------------------------------

class CrossPointFolders : public ::testing::Test {
protected:
    // The reader has to be running before a test asks for its profile or sends a request.
    void SetUp() override { reader.start(); }
    qb::DeviceProfile profile() {
        auto p = reader.profile();
        p.username = "someone";  // never sent to a CrossPoint reader
        p.password = "secret";
        return p;
    }
    qbtest::FakeReaderHttp reader;
};

TEST_F(CrossPointFolders, ListsAFolderSorted) {
    reader.addFolder("/Books");
    reader.addFolder("/Books/news");
    reader.addFolder("/Books/Zips");
    reader.addFile("/Books/b.txt", "12345");
    reader.addFile("/Books/A.epub", "1");
    // The path is normalised before it is sent: "Books/" becomes "/Books", which is then
    // percent-encoded as %2FBooks.
    const auto entries = qb::net::listRemoteFolder(profile(), "Books/");
    EXPECT_EQ(describe(entries), "[news] [Zips] A.epub:1 b.txt:5 ");
    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/files?path=%2FBooks");
    // The profile does carry a username and a password, so the missing header shows that the
    // client leaves them out for this method.
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
}

TEST_F(CrossPointFolders, ReadsItemsLeniently) {
    // Items without a usable string name are skipped: a number, an empty name, a bare string, a
    // missing name, and one made only of control characters. Sizes are cut to whole numbers, 12.9
    // to 12, and negative ones become 0. The largest 64-bit size survives exactly, which a trip
    // through a double would not allow. Inside a name a tab becomes a space and the bell character
    // vanishes.
    reader.overrideRoute("GET", "/api/files", 200,
                         R"([{"name":"plain.txt","size":12.9},{"name":7},{"name":""},"text",{"size":3},
                             {"name":"dir","isDirectory":true,"size":"9"},{"name":"neg","size":-4},
                             {"name":"big","size":18446744073709551615},{"name":"\u0007\u001b"},
                             {"name":"tab\tbel\u0007.epub","size":1}])");
    const auto entries = qb::net::listRemoteFolder(profile(), "/");
    EXPECT_EQ(describe(entries), "[dir] big:18446744073709551615 neg:0 plain.txt:12 tab bel.epub:1 ");
}

TEST_F(CrossPointFolders, RepliesThatAreNoListFail) {
    // Nothing, an object, plain text and an array that breaks off: all arrive with status 200 and
    // must give the same error, not an empty folder.
    for (const std::string body : {"", "{}", "not json", "[1,2"}) {
        reader.overrideRoute("GET", "/api/files", 200, body);
        const auto e = expectTransferError([&] { (void)qb::net::listRemoteFolder(profile(), "/"); });
        EXPECT_EQ(e.kind, kDevice) << body;
        EXPECT_EQ(e.message, "The device returned a file list that is not a JSON array.");
    }
}

TEST_F(CrossPointFolders, ADirectoryFlagThatIsNoBooleanFailsTheWholeListing) {
    // The second item has an empty name and would otherwise be skipped, yet its bad flag still
    // fails the listing. A missing flag is accepted and means a file, as in the lenient test
    // above.
    for (const std::string body : {R"([{"name":"a","isDirectory":"yes"}])", R"([{"name":"","isDirectory":[]}])"}) {
        reader.overrideRoute("GET", "/api/files", 200, body);
        const auto e = expectTransferError([&] { (void)qb::net::listRemoteFolder(profile(), "/"); });
        EXPECT_EQ(e.kind, kDevice) << body;
        EXPECT_EQ(e.message,
                  "The device's reply was not understood: its file list has an isDirectory that is neither true nor false.");
    }
}

TEST_F(CrossPointFolders, ALongListingIsReadQuicklyAndKeepsItsFirstEntries) {
    // The limit from both sides, and a reply of 1 MiB beyond it.
    const auto reply = [](std::size_t files, std::size_t padding) {
        // The empty objects yield no entries and only make the reply longer, three bytes each, so
        // 350000 of them come to 1050000 bytes. The folder is last in the reply but would sort to
        // the front if kept, which makes its presence easy to check.
        std::string body = "[";
        for (std::size_t i = 0; i < padding; ++i) body += "{},";
        for (std::size_t i = 0; i < files; ++i) body += R"({"name":"f)" + std::to_string(i) + R"(","size":1},)";
        body += R"({"name":"zz-last","isDirectory":true}])";
        return body;
    };
    // With one file fewer than the limit, the folder is the last entry that fits. With the limit
    // already filled by files it is dropped, which shows that the cut follows reply order and
    // happens before sorting. The padded case still keeps the full number, so only usable entries
    // count towards the limit.
    const struct {
        std::size_t files, padding, kept;
        bool lastKept;
    } cases[] = {{qb::net::kMaxListedEntries - 1, 0, qb::net::kMaxListedEntries, true},
                 {qb::net::kMaxListedEntries, 0, qb::net::kMaxListedEntries, false},
                 {qb::net::kMaxListedEntries, 350000, qb::net::kMaxListedEntries, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files + c.padding);
        reader.overrideRoute("GET", "/api/files", 200, reply(c.files, c.padding));
        const auto start = std::chrono::steady_clock::now();
        const auto entries = qb::net::listRemoteFolder(profile(), "/");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(entries.size(), c.kept);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front().name == "zz-last", c.lastKept);  // folders come first
    }
    // Read in one pass: eight times the padding takes at most about eight times the processor
    // time, where going over the reply again after each object takes about 64 times.
    const std::map<std::size_t, std::string> replies = {{20000, reply(10, 20000)}, {160000, reply(10, 160000)}};
    const double growth = qbtest::cpuTimeGrowth(
        [&](std::size_t padding) {
            reader.overrideRoute("GET", "/api/files", 200, replies.at(padding));
            EXPECT_EQ(qb::net::listRemoteFolder(profile(), "/").size(), 11u);
        },
        20000, 160000);
    // 20 lies between the growth of about 8 for a single pass and about 64 for repeated passes,
    // which leaves room for noisy timing.
    EXPECT_LT(growth, 20.0);
}

TEST_F(CrossPointFolders, StatusFailuresNameTheFolder) {
    const std::vector<std::tuple<int, int, std::string>> table = {
        {404, kNotFound, "Listing /Books/News failed: not found (HTTP 404)."},
        {500, kDevice, "Listing /Books/News failed: the device returned HTTP 500."},
        {401, kAuth, "Listing /Books/News was refused (HTTP 401). Check the username and the password."},
    };
    // The folder is named in its normalised form, without the final slash that was passed in. The
    // reply text is left out of these messages, unlike when creating a folder.
    for (const auto& [status, kind, message] : table) {
        reader.overrideRoute("GET", "/api/files", status, "some reply text");
        const auto e = expectTransferError([&] { (void)qb::net::listRemoteFolder(profile(), "/Books/News/"); });
        EXPECT_EQ(e.kind, kind);
        EXPECT_EQ(e.message, message);
    }
}

TEST_F(CrossPointFolders, CreatesOneFolderWithATrimmedName) {
    reader.addFolder("/Books");
    qb::net::createRemoteFolder(profile(), "/Books/", "  My News ");
    EXPECT_TRUE(reader.hasFolder("/Books/My News"));
    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/mkdir");
    // Name and parent travel as form fields: the name is trimmed, the parent loses its final
    // slash, and spaces are encoded as %20.
    EXPECT_EQ(requests[0].body, "name=My%20News&path=%2FBooks");
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);

    // Any 2xx is success, whatever the body says.
    reader.overrideRoute("POST", "/mkdir", 200, "Error: nothing made");
    EXPECT_NO_THROW(qb::net::createRemoteFolder(profile(), "/", "x"));

    // On failure the body is trimmed and added to the message, and the folder is given by its bare
    // name.
    reader.overrideRoute("POST", "/mkdir", 500, "  no card  ");
    const auto e = expectTransferError([&] { qb::net::createRemoteFolder(profile(), "/", "x"); });
    EXPECT_EQ(e.kind, kDevice);
    EXPECT_EQ(e.message, "Creating the folder x failed: the device returned HTTP 500: no card.");
}

TEST_F(CrossPointFolders, RefusesBadNamesBeforeAnyRequest) {
    // The explicit length 4 keeps the NUL character inside the string; built from the literal
    // alone it would end at "nul". A tab within a name is refused here, although listing turns one
    // into a space.
    for (const std::string& name : std::vector<std::string>{"a/b", "a\\b", "a:b", "..", ".", "a\tb", "", "   ", "x*",
                                                           "q?", "\"q\"", "<a>", "a|b", std::string("nul\0", 4)}) {
        const auto e = expectTransferError([&] { qb::net::createRemoteFolder(profile(), "/", name); });
        EXPECT_EQ(e.kind, kDevice);
        // The message quotes the name exactly as it was passed, before trimming, so three spaces
        // appear as three spaces.
        EXPECT_EQ(e.message, "\"" + name + "\" is not a valid folder name.");
    }
    EXPECT_TRUE(reader.requests().empty());
}

TEST(ReaderFoldersNetwork, UnreachableReaderIsATransferError) {
    auto p = profileWith(qb::TransportMethod::crosspointHttp);
    p.port = qbtest::closedLoopbackPort();
    const auto e = expectTransferError([&] { (void)qb::net::listRemoteFolder(p, "/"); });
    EXPECT_EQ(e.kind, static_cast<int>(qb::TransferErrorKind::network));
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // check; the text that follows is left open.
    EXPECT_EQ(e.message.rfind("Could not reach 127.0.0.1.", 0), 0u) << e.message;
}

// --- WebDAV (rclone) --------------------------------------------------------------------------

class WebDavFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp returns at once and keeps the test body from running, so no server is
        // started without rclone.
        if (!qbtest::WebDavServer::available()) GTEST_SKIP() << "rclone is not installed";
        // The names hold characters with a meaning of their own in URLs (space, percent, hash,
        // plus) or bytes outside ASCII, so any missing or doubled encoding shows up as a wrong
        // name or a failed request.
        for (const std::string d : {"Old Books", "\xC3\x89t\xC3\xA9", "100% sure", "a#b", "c+d", "Old Books/inner"})
            fs::create_directories(root / d);
        qbtest::writeAll(root / "x y.epub", "12345");
        qbtest::writeAll(root / "na\xC3\xAFve.txt", "");
        qbtest::writeAll(root / "Old Books" / "b&c?.txt", "abc");
    }
    qb::DeviceProfile profileFor(const qbtest::WebDavServer& server) const {
        qb::DeviceProfile p;
        p.method = qb::TransportMethod::webdav;
        p.host = server.host();
        p.port = server.port();
        return p;
    }
    // Must be declared before root, because members are initialised in declaration order and root
    // is read from it.
    qbtest::TempDir dir;
    fs::path root = dir.path();
};

TEST_F(WebDavFolders, ListsNamesWithSpacesAccentsAndMarks) {
    qbtest::WebDavServer server(root.string());
    const auto entries = qb::net::listRemoteFolder(profileFor(server), "/");
    // Only ASCII letters are compared without case, so the name starting with byte C3 sorts after
    // all the ASCII names.
    EXPECT_EQ(describe(entries),
              "[100% sure] [a#b] [c+d] [Old Books] [\xC3\x89t\xC3\xA9] na\xC3\xAFve.txt:0 x y.epub:5 ");
    EXPECT_EQ(describe(qb::net::listRemoteFolder(profileFor(server), "Old Books")), "[inner] b&c?.txt:3 ");
    // If the hash were sent unencoded, the rest of the path would be taken as a fragment and a
    // different folder would be asked for. An empty result also shows that the folder does not
    // list itself.
    EXPECT_TRUE(qb::net::listRemoteFolder(profileFor(server), "/a#b/").empty());
    EXPECT_TRUE(qb::net::listRemoteFolder(profileFor(server), "/100% sure").empty());
}

TEST_F(WebDavFolders, CreatesFoldersWhoseNamesNeedEncoding) {
    qbtest::WebDavServer server(root.string());
    const auto profile = profileFor(server);
    qb::net::createRemoteFolder(profile, "/Old Books/", " Nouveau #1 + 50% ");
    EXPECT_TRUE(fs::is_directory(root / "Old Books" / "Nouveau #1 + 50%"));
    // It exists now: the server answers 405, which is fine.
    EXPECT_NO_THROW(qb::net::createRemoteFolder(profile, "/Old Books/", "Nouveau #1 + 50%"));
    EXPECT_EQ(describe(qb::net::listRemoteFolder(profile, "/Old Books/")), "[inner] [Nouveau #1 + 50%] b&c?.txt:3 ");
}

TEST_F(WebDavFolders, MissingParentAndMissingFolderFail) {
    qbtest::WebDavServer server(root.string());
    const auto profile = profileFor(server);
    auto e = expectTransferError([&] { qb::net::createRemoteFolder(profile, "/missing", "child"); });
    // WebDAV answers 409 when the parent of a new folder is missing. That is reported as kDevice,
    // whereas listing a missing folder gives kNotFound. Both messages show the path with a final
    // slash, unlike those of CrossPoint HTTP.
    EXPECT_EQ(e.kind, kDevice);
    EXPECT_EQ(e.message.rfind("Creating the folder /missing/child/ failed: the device returned HTTP 409", 0), 0u)
        << e.message;

    e = expectTransferError([&] { (void)qb::net::listRemoteFolder(profile, "/nope"); });
    EXPECT_EQ(e.kind, kNotFound);
    EXPECT_EQ(e.message, "Listing /nope/ failed: not found (HTTP 404).");
}

TEST_F(WebDavFolders, SendsTheProfilesCredentials) {
    qbtest::WebDavServer server(root.string(), {"reader", "pa ss", false});
    auto profile = profileFor(server);
    // The profile has no credentials yet, so the server's refusal must surface as an
    // authentication error.
    auto e = expectTransferError([&] { (void)qb::net::listRemoteFolder(profile, "/"); });
    EXPECT_EQ(e.kind, kAuth);
    EXPECT_EQ(e.message, "Listing / was refused (HTTP 401). Check the username and the password.");

    profile.username = "reader";
    profile.password = "pa ss";
    // Five folders and two files lie directly in the root; "inner" and "b&c?.txt" are one level
    // down and do not count.
    EXPECT_EQ(qb::net::listRemoteFolder(profile, "/").size(), 7u);
    qb::net::createRemoteFolder(profile, "/", "made");
    EXPECT_TRUE(fs::is_directory(root / "made"));
}

}  // namespace

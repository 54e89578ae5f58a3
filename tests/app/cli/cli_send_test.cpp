// The send command run as a user runs it: the built program against a real WebDAV server,
// the fake reader's HTTP and WebSocket services and a folder, all on loopback.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/article.h"
#include "net/transport.h"
#include "output/epub_article.h"
#include "support/fake_reader_http.h"
#include "support/fake_ws_reader.h"
#include "support/http_server.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

namespace fs = std::filesystem;
using qbtest::ProgramRun;

namespace {

// Runs the built program with --send against loopback servers and temporary drive folders, and
// compares its exit code, its printed lines and the bytes that arrived. Tests that only need
// arguments go through the fixture's send(), which runs the program in a work folder holding this
// 3000-byte book; those with pipes, FIFOs or redirected input run a bash script instead.
// sentLines() builds the full output expected of a successful send, while failures are compared
// with text spelled out in the test. After each test the fixture checks that the data folder is
// still empty.
const std::string kBook(3000, 'b');

// The lines of a successful send of "Short Story.epub" (2.9 KB).
std::string sentLines(const std::string& destination, const std::string& method, const std::string& connecting,
                      const std::string& uploading, const std::string& verifying,
                      const std::string& folder = "/Books/Quillbeam/") {
    // The size is 3000 / 1024 = 2.93, shown as 2.9 KB. The line for 100% has no message, so it
    // ends in a space before the line break, and the comparison is exact. The folder must end with
    // a slash, as the file name is appended to it directly.
    return "Sending Short Story.epub (2.9 KB) to " + destination + " via " + method +
           "...\n"
           "  Connecting " + connecting + "\n"
           "  Uploading  0% " + uploading + " Short Story.epub\n"
           "  Uploading  100% \n"
           "  Verifying  100% " + verifying + "\n"
           "  Complete   100% Saved as " + folder + "Short Story.epub\n"
           "OK: " + folder + "Short Story.epub (2.9 KB)\n";
}

// GoogleTest builds a new fixture for each test, so every test starts with its own work and data
// folders and nothing saved by one is seen by another.
class CliSend : public ::testing::Test {
protected:
    void SetUp() override { qbtest::writeAll(work / "Short Story.epub", kBook); }
    void TearDown() override {
        // The send command reads and writes nothing in the data folder.
        EXPECT_TRUE(fs::is_empty(data.path()));
    }
    // Puts --send and the file before the caller's arguments and runs the program in the work
    // folder, so a relative file name is looked up there. The file need not exist: the tests of
    // refusals name a missing one on purpose.
    ProgramRun send(std::vector<std::string> args, const std::string& file = "Short Story.epub") {
        args.insert(args.begin(), {"--send", file});
        return qbtest::runQuillbeam(args, {{"QB_DATA_DIR", data.str()}}, work.str());
    }
    static std::string local(int port) { return "127.0.0.1:" + std::to_string(port); }

    qbtest::TempDir work;
    qbtest::TempDir data;
};

// Each spelling must lead to the same method, reported under its full name crosspoint-http. The
// reader is new in each round, so the file found at the end was saved by that round's run and not
// by an earlier one.
TEST_F(CliSend, CrossPointHttpInAnyLetterCase) {
    for (const char* method : {"http", "HTTP", "crosspoint-http"}) {
        qbtest::FakeReaderHttp reader;
        reader.start();
        const auto run = send({"--host", "127.0.0.1", "--port", std::to_string(reader.port()), "--method", method});
        EXPECT_EQ(run.code, 0) << method;
        EXPECT_EQ(run.out, sentLines(local(reader.port()), "crosspoint-http", "Connecting to " + local(reader.port()),
                                     "Uploading", "Checking the file on the device"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(reader.file("/Books/Quillbeam/Short Story.epub"), kBook);
    }
}

// The port in the output and the session the reader logs both show that --port was used. Each
// spelling of the method is reported as crosspoint-ws.
TEST_F(CliSend, WebSocketUsesTheGivenPort) {
    for (const char* method : {"ws", "WebSocket", "crosspoint-ws"}) {
        qbtest::FakeWsReader reader(qbtest::FakeWsReader::standard());
        const auto run = send({"--method", method, "--host", "127.0.0.1", "--port", std::to_string(reader.port())});
        EXPECT_EQ(run.code, 0) << method;
        // The reader may confirm while the last frame is still counted as sent: then no
        // verifying phase is reported.
        const std::string verifying = "  Verifying  100% Waiting for the device to confirm\n";
        std::string out = run.out;
        // The verifying line is cut from the real output if it is there, and below from the
        // expected output as well, so a run with the line and a run without it compare equal. The
        // other lines must still match exactly.
        if (const auto at = out.find(verifying); at != std::string::npos) out.erase(at, verifying.size());
        std::string expected = sentLines(local(reader.port()), "crosspoint-ws", "Connecting to " + local(reader.port()),
                                         "Uploading", "");
        // With an empty message sentLines() leaves a verifying line of exactly 19 characters,
        // counting its trailing space and the line break.
        expected.erase(expected.find("  Verifying  100% \n"), 19);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(run.err, "");
        // The session must be over before its log is read. Both checks are ASSERTs because the
        // lines below index the first log, which would be out of range if there were none.
        ASSERT_TRUE(reader.waitSessions(1));
        ASSERT_EQ(reader.logs().size(), 1u);
        // The start message carries the file name, the size in bytes and the target folder, here
        // without the closing slash that the printed path has.
        EXPECT_EQ(reader.logs()[0].texts.at(0), "START:Short Story.epub:3000:/Books/Quillbeam");
        EXPECT_EQ(reader.logs()[0].data, kBook);
    }
}

TEST_F(CliSend, WebSocketWithoutPortAnnouncesPort81) {
    // Nothing listens on port 81 here: the line names it and the send fails.
    const auto run = send({"--method", "ws", "--host", "127.0.0.1"});
    EXPECT_EQ(run.code, 1);
    // Only the first line of each stream is compared: the announcement, which must name the port
    // although none was given, and the kind of failure.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Sending Short Story.epub (2.9 KB) to 127.0.0.1:81 via crosspoint-ws...");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "Failed (network): Could not reach the device");
}

TEST_F(CliSend, WebDavIsTheDefaultAndTakesCredentials) {
    qbtest::TempDir served;
    qbtest::WebDavServer dav(served.str(), {"anna", "secret", false});
    // No --method is given, so the announcement of webdav in the output shows the default. The
    // served folder starts empty, so Inbox has to be created by the send.
    auto run = send({"--host", "127.0.0.1", "--port", std::to_string(dav.port()), "--user", "anna",
                           "--password", "secret", "--folder", "/Inbox/"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, sentLines(local(dav.port()), "webdav", "Connecting to " + local(dav.port()), "Uploading",
                                 "Checking the file on the device", "/Inbox/"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(qbtest::readAll(served / "Inbox" / "Short Story.epub"), kBook);

    // A wrong password is refused and explained.
    run = send({"--host", "127.0.0.1", "--port", std::to_string(dav.port()), "--method", "WEBDAV", "--user", "anna",
                "--password", "wrong"});
    EXPECT_EQ(run.code, 1);
    // Without --folder the target is /Books/Quillbeam/. Its parent /Books/ is created first, so
    // the refusal names that folder and no uploading line appears.
    EXPECT_EQ(run.out, "Sending Short Story.epub (2.9 KB) to " + local(dav.port()) +
                           " via webdav...\n"
                           "  Connecting Connecting to " + local(dav.port()) + "\n"
                           "  Failed     Creating the folder /Books/ was refused (HTTP 401). Check the username and "
                           "the password.\n");
    EXPECT_EQ(run.err,
              "Failed (auth): The device refused access\n"
              "  - The device asked for a username and password (401/403), or the folder is not writable.\n"
              "  - Check the username and password in the device profile. CrossPoint needs none.\n"
              "  > Write to a folder: put the reader in USB Drive mode, connect the cable, and use the Folder method "
              "with the drive root (for example /media/USER/READER).\n"
              "  > Export the file and copy it to the reader yourself, or upload it on the CrossPoint web page.\n");
    EXPECT_FALSE(fs::exists(served / "Books" / "Quillbeam" / "Short Story.epub"));
}

// For this method the host is a path. The port is accepted but has no effect: the announcement
// shows the drive's path alone, and the file lands below it in the usual folder, which did not
// exist before.
TEST_F(CliSend, FolderShowsTheDriveWithoutPort) {
    qbtest::TempDir drive;
    const auto run = send({"--host", drive.str(), "--method", "Folder", "--port", "99"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, sentLines(drive.str(), "folder", "Opening the folder " + drive.str(), "Writing",
                                 "Checking the file size"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(qbtest::readAll(drive / "Books" / "Quillbeam" / "Short Story.epub"), kBook);
}

TEST_F(CliSend, MissingDriveFolderIsExplained) {
    const auto run = send({"--host", "/nonexistent/drive", "--method", "folder"});
    EXPECT_EQ(run.code, 1);
    // The run stops at the opening step, so the whole output is three lines. The reason on the
    // failed line is printed again on standard error as the first point under the heading.
    EXPECT_EQ(run.out,
              "Sending Short Story.epub (2.9 KB) to /nonexistent/drive via folder...\n"
              "  Connecting Opening the folder /nonexistent/drive\n"
              "  Failed     The folder /nonexistent/drive does not exist. Connect the reader in USB Drive mode and "
              "check the mount point.\n");
    EXPECT_EQ(run.err,
              "Failed (not-found): The folder was not found\n"
              "  - The folder /nonexistent/drive does not exist. Connect the reader in USB Drive mode and check the "
              "mount point.\n"
              "  - Check that the reader's drive is mounted at the folder of this device.\n"
              "  > Put the reader in USB Drive mode and connect it with a cable.\n"
              "  > Set the drive root (for example /media/USER/READER) as the folder of this device.\n"
              "  > Eject the drive before you unplug the cable.\n"
              "  > Export the file and copy it to the reader yourself.\n");
}

TEST_F(CliSend, DeviceErrorsAreExplained) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    // The upload itself is answered with status 500 and a text, so the send gets past connecting
    // and fails while uploading. Both the status and the text must reach the user.
    reader.overrideRoute("POST", "/upload", 500, "SD card error");
    auto run = send({"--host", "127.0.0.1", "--port", std::to_string(reader.port()), "--method", "http"});
    EXPECT_EQ(run.code, 1);
    // Searching from the end picks the last failed line, so the progress lines before it are left
    // out of the comparison.
    EXPECT_EQ(run.out.substr(run.out.rfind("  Failed")),
              "  Failed     The upload failed: the device returned HTTP 500: SD card error.\n");
    // The advice is the same for both transports, so it is shared by the HTTP case and the
    // WebSocket case; only the reason above it differs.
    const std::string deviceLines =
        "  - Check that the SD card has free space and is not read-only. Then send the file again.\n"
        "  > Write to a folder: put the reader in USB Drive mode, connect the cable, and use the Folder method "
        "with the drive root (for example /media/USER/READER).\n"
        "  > Export the file and copy it to the reader yourself, or upload it on the CrossPoint web page.\n"
        "  > Open the File Transfer screen on the reader. The device answers only while this screen is open.\n";
    EXPECT_EQ(run.err,
              "Failed (device): The device reported an error\n"
              "  - The upload failed: the device returned HTTP 500: SD card error.\n" + deviceLines);

    // This session reads the start message, answers with an error instead of letting the upload
    // begin, and then waits for the program to close. The user is shown the text after the ERROR:
    // prefix.
    qbtest::FakeWsReader ws([](qbtest::WsReaderSession& s) {
        if (!s.readStart()) return;
        s.sendText("ERROR:Disk full");
        s.waitForClose();
    });
    run = send({"--host", "127.0.0.1", "--port", std::to_string(ws.port()), "--method", "ws"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "Failed (device): The device reported an error\n"
                       "  - The device reported an error: Disk full\n" + deviceLines);
}

TEST_F(CliSend, UnreachableReaderIsExplained) {
    const int closed = qbtest::closedLoopbackPort();
    const auto run = send({"--host", "127.0.0.1", "--port", std::to_string(closed), "--method", "http"});
    EXPECT_EQ(run.code, 1);
    // Comparing up to the failed line shows that the send got no further than connecting.
    EXPECT_EQ(run.out.substr(0, run.out.find("  Failed")),
              "Sending Short Story.epub (2.9 KB) to " + local(closed) +
                  " via crosspoint-http...\n"
                  "  Connecting Connecting to " + local(closed) + "\n");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "Failed (network): Could not reach the device\n");
    // Only the start of the reason is checked, with the line break and the dash in front, so the
    // text must open a point of its own rather than appear somewhere in a sentence.
    EXPECT_NE(run.err.find("\n  - Could not reach 127.0.0.1."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n  > Open the File Transfer screen on the reader."), std::string::npos) << run.err;
}

// Sends files with other names and endings and checks the name and the MIME type the reader
// received. An ending in capitals still counts: .TXT goes as text/plain, while .PDF goes with the
// EPUB type.
TEST_F(CliSend, FileNameFormatAndMimeType) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    fs::create_directories(work / "docs");
    qbtest::writeAll(work / "docs" / "Notes.PDF", "pdf bytes");
    // On Linux a backslash is an ordinary character in a file name, so this is one file directly
    // in the work folder. The sent name starts after the backslash all the same: name.TXT.
    qbtest::writeAll(work / "odd\\name.TXT", "text bytes");
    struct Case {
        std::string path;
        std::string sentName;
        std::string mime;
    };
    for (const Case& c : {Case{"docs/Notes.PDF", "Notes.PDF", "application/epub+zip"},
                          Case{"odd\\name.TXT", "name.TXT", "text/plain"},
                          Case{(work / "docs" / "Notes.PDF").string(), "Notes.PDF", "application/epub+zip"}}) {
        reader.clearRequests();
        // The third case sends Notes.PDF again to the same reader, which already holds it from the
        // first, so an existing name must not be refused. Clearing the requests keeps the uploads
        // of earlier cases out of the loop below.
        reader.setRefuseExisting(false);
        const auto run = send({"--host", "127.0.0.1", "--port", std::to_string(reader.port()), "--method", "http"},
                              c.path);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find(" (")), "Sending " + c.sentName);
        // Without this flag a run that uploaded nothing would pass, since the checks inside the
        // loop would not be reached.
        bool uploaded = false;
        for (const auto& request : reader.requests())
            if (request.path == "/upload") {
                uploaded = true;
                EXPECT_EQ(request.uploadName, c.sentName);
                EXPECT_EQ(request.uploadType, c.mime) << c.path;
            }
        EXPECT_TRUE(uploaded) << c.path;
        EXPECT_TRUE(reader.file("/Books/Quillbeam/" + c.sentName).has_value()) << c.path;
    }
}

TEST_F(CliSend, RefusalsComeBeforeAnyTransfer) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The cases fix the order of the checks. An unknown method without a host is answered with the
    // missing host, so the host comes first; the folder method has its own wording for it. An
    // unknown method is quoted in the letter case the user typed.
    const std::vector<Case> cases = {
        {{"--method", "nonsense"}, "Error: --send needs --host <ip>.\n"},
        {{"--method", "webdav"}, "Error: --send needs --host <ip>.\n"},
        // For the folder method the host is the drive's mount folder.
        {{"--method", "Folder"},
         "Error: --method folder needs --host <folder>, the folder where the reader's drive is mounted.\n"},
        {{"--host", "127.0.0.1", "--method", "BLE"}, "Error: unknown method \"BLE\".\n"},
        {{"--host", "127.0.0.1", "--method", "usb"}, "Error: unknown method \"usb\".\n"},
        {{"--host", "127.0.0.1", "--method", "Crosspoint-Folder"}, "Error: unknown method \"Crosspoint-Folder\".\n"},
    };
    for (const auto& c : cases) {
        // The file does not exist, yet the errors are about the arguments, so these are checked
        // before the file is read. The empty output shows that no send was announced.
        const auto run = send(c.args, "missing.epub");
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    // An empty method is not refused as unknown: the run gets as far as reading the file and fails
    // there.
    const auto run = send({"--host", "127.0.0.1", "--method", ""}, "missing.epub");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "Error: cannot read missing.epub\n");
}

// A pipe the user names is sent like a file, named after its content; a device without an end is
// read only up to the largest file a send takes, and a file past it is refused unread.
TEST_F(CliSend, PipesAreReadWithinTheSendLimit) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    const std::string port = std::to_string(reader.port());
    // Bash hands the words after the script to it as $0 and $1, so the program's path and the port
    // need no quoting inside it. A pipeline ends with the exit code of its last command, here the
    // program.
    const auto piped = qbtest::runProgram(
        "bash", {"-c", R"(cat "Short Story.epub" | "$0" --send /dev/stdin --host 127.0.0.1 --port "$1" --method http)",
                 QB_BINARY_PATH, port},
        {{"QB_DATA_DIR", data.str()}}, work.str());
    EXPECT_EQ(piped.code, 0) << piped.err;
    // The book's bytes are text: it goes as a text file.
    EXPECT_EQ(piped.out.substr(0, piped.out.find('\n') + 1),
              "Sending book.txt (2.9 KB) to " + local(reader.port()) + " via crosspoint-http...\n");
    EXPECT_EQ(reader.file("/Books/Quillbeam/book.txt"), kBook);
    for (const auto& request : reader.requests()) {
        if (request.path == "/upload") {
            EXPECT_EQ(request.uploadType, "text/plain");
        }
    }

    const std::uint64_t limit = qb::net::kMaxSendFileBytes;
    // The message checked below says 200 MiB in words, so the test stops here if the constant no
    // longer matches it.
    ASSERT_EQ(limit, 200ull << 20);
    qbtest::writeAll(work / "huge.epub", "");
    fs::resize_file(work / "huge.epub", limit + 1);  // sparse: no disk space used
    // The device has no known size and never ends, so reading it has to stop by itself once the
    // limit is passed. The file is one byte over the limit, the smallest size that must be
    // refused.
    for (const std::string path : {"/dev/zero", "huge.epub"}) {
        SCOPED_TRACE(path);
        reader.clearRequests();
        const auto run = send({"--host", "127.0.0.1", "--port", port, "--method", "http"}, path);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Error: The file is too large (more than 200 MiB): " + path + "\n");
        // Not even a first contact with the reader may happen. The requests of the piped send
        // above were cleared before the run, so whatever is listed here came from this one.
        EXPECT_TRUE(reader.requests().empty());
    }
}

// A book from a pipe, a FIFO or /dev/stdin has no name of its own: it reaches the drive named
// after its title, as an export is, as book.txt, book.md or book.html when it is such text, or
// as book.epub; a file keeps its own name.
TEST_F(CliSend, ABookFromAStreamIsNamedAfterItsContent) {
    qb::Article article;
    // The colon and the question mark are there to be dropped: the file name expected below is
    // "Tides A Field Guide.epub".
    article.title = "Tides: A Field Guide?";
    article.bodyHtml = "<p>Low water comes twice a day.</p>";
    const std::string titled = qb::output::buildEpub(article, qb::BuildOptions{}, {}).data;
    // The length is given because the bytes contain a zero, at which a string built from the
    // literal alone would end after two bytes.
    const std::string binary = std::string("\x01\x02\0\xff", 4) + kBook;
    const std::string text = "Tides\n\nLow water comes twice a day; the moon pulls the sea to and fro.\n";
    const std::string markdown = "# Tides\n\nLow water comes **twice** a day.\n\n- spring tides\n- neap tides\n";
    const std::string html = "<!doctype html><html><head><title>Tides</title></head><body><p>Low water.</p></body></html>";
    qbtest::writeAll(work / "titled.epub", titled);
    // The names are chosen to mislead: notes.epub holds plain text, and page holds HTML without an
    // ending. Read as a stream, such a file is named by its bytes, so notes.epub arrives as
    // book.txt.
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"plain.bin", binary}, {"notes", text}, {"notes.epub", text}, {"tides.md", markdown}, {"page", html}})
        qbtest::writeAll(work / name, bytes);
    ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string command;  // $0 the program, $1 the drive, $2 the book
        std::string sentName;
        std::string sent;
    };
    const std::string folder = R"( --host "$1" --method folder)";
    // In the FIFO cases cat runs in the background, because opening a FIFO blocks until its other
    // end is opened too, and wait lets it finish before the script ends. The last two cases name
    // an ordinary file, so the name is kept even where the content is text.
    const std::vector<Case> cases = {
        {"a pipe", R"(cat "$2" | "$0" --send /dev/stdin)" + folder, "Tides A Field Guide.epub", titled},
        {"a pipe of no EPUB", R"(cat plain.bin | "$0" --send /dev/stdin)" + folder, "book.epub", binary},
        {"a pipe of text", R"(cat notes | "$0" --send /dev/stdin)" + folder, "book.txt", text},
        {"a pipe of Markdown", R"(cat tides.md | "$0" --send /dev/stdin)" + folder, "book.md", markdown},
        {"a pipe of HTML", R"(cat page | "$0" --send /dev/stdin)" + folder, "book.html", html},
        {"a FIFO", R"(cat "$2" > fifo & "$0" --send fifo)" + folder + "; wait", "Tides A Field Guide.epub", titled},
        {"a FIFO of text", R"(cat notes > fifo & "$0" --send fifo)" + folder + "; wait", "book.txt", text},
        {"a file as standard input", R"("$0" --send /dev/stdin)" + folder + R"( < "$2")", "Tides A Field Guide.epub",
         titled},
        {"a text file as standard input", R"("$0" --send /dev/stdin)" + folder + " < notes.epub", "book.txt", text},
        {"a descriptor", R"("$0" --send /proc/self/fd/3)" + folder + R"( 3< "$2")", "Tides A Field Guide.epub", titled},
        {"a file", R"("$0" --send "$2")" + folder, "titled.epub", titled},
        {"a text file", R"("$0" --send notes)" + folder, "notes", text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same file name, so each gets an empty drive; otherwise a book
        // left by an earlier case could stand in for one that was never written.
        qbtest::TempDir drive;
        const auto run = qbtest::runProgram("bash", {"-c", c.command, QB_BINARY_PATH, drive.str(), "titled.epub"},
                                            {{"QB_DATA_DIR", data.str()}}, work.str(), 60000);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find(" (")), "Sending " + c.sentName);
        const auto sent = drive / "Books" / "Quillbeam" / c.sentName;
        ASSERT_TRUE(fs::exists(sent));
        // The bytes must arrive unchanged: the content decides only the name, and nothing is
        // converted on the way.
        EXPECT_EQ(qbtest::readAll(sent), c.sent);
    }
}

}  // namespace

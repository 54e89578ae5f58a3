/*
 * Checks the texts that explainTransferError makes from a TransferError: a title, detail lines on
 * what happened, and hints on what to do next. The first three tests pass the error alone, so kind
 * and message decide the result, and they compare titles, hints and details against fixed tables.
 * The last test adds the failure cause and the transport method and checks rules that hold across
 * the whole explanation, such as no sentence appearing twice. Its two helpers split an explanation
 * into sentences and look for words about the network.
 */
#include "net/explain_error.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/reader_http.h"

using namespace qb;
using qb::net::explainTransferError;

namespace {

// The order matters twice: whole lists are compared with it, and the tables below pick entries by
// index. Entry 3 is the USB folder hint, 4 the manual export and 0 the File Transfer screen, so a
// new hint in the middle would shift those rows.
const std::vector<std::string> kGeneral = {
    "Open the File Transfer screen on the reader. The device answers only while this screen is open.",
    "Connect this computer and the reader to the same Wi-Fi network. Click Discover to find the reader IP address.",
    "Use the reader hotspot: join the Wi-Fi network \"CrossPoint-Reader\" and send to 192.168.4.1.",
    "Write to a folder: put the reader in USB Drive mode, connect the cable, and use the Folder method with the drive "
    "root (for example /media/USER/READER).",
    "Export the file and copy it to the reader yourself, or upload it on the CrossPoint web page.",
};
// Expected in front of the others for kinds 3 and 4, where another method can solve the problem.
const std::string kWebDav = "Use the WebDAV method. It replaces a file with the same name.";

}  // namespace

// Counts the detail lines instead of comparing them, which shows how the message is used. Kind 0
// has 4 lines of its own and a message makes it 5, while kind 2 stays at 2 because its message is
// not shown.
TEST(ExplainTransferError, TitlesLineCountsAndHints) {
    struct Case {
        int kind;
        std::string message;
        std::string title;
        std::size_t detailLines;
        // The complete list in display order; kind 6, for example, puts the File Transfer hint
        // last.
        std::vector<std::string> hints;
    };
    // The last two rows use kinds outside 0 to 7. They have to get the same title and hints as
    // kind 7 and not an empty explanation.
    const std::vector<Case> cases = {
        {0, "", "Could not reach the device", 4, kGeneral},
        {0, "Could not reach x.", "Could not reach the device", 5, kGeneral},
        {1, "", "The device or the file location was not found", 3, kGeneral},
        {1, "404", "The device or the file location was not found", 4, kGeneral},
        {2, "refused", "The device refused access", 2, {kGeneral[3], kGeneral[4]}},
        {3, "exists", "The file already exists on the device", 2, {kWebDav, kGeneral[3], kGeneral[4]}},
        {4, "", "This transfer method is not available", 1, {kWebDav, kGeneral[3], kGeneral[4]}},
        {5, "The transfer was cancelled.", "The transfer was cancelled", 1, {kGeneral[4]}},
        {6, "", "The device reported an error", 2, {kGeneral[3], kGeneral[4], kGeneral[0]}},
        {7, "", "The transfer failed", 1, kGeneral},
        {42, "x", "The transfer failed", 1, kGeneral},
        {-1, "x", "The transfer failed", 1, kGeneral},
    };
    for (const auto& c : cases) {
        // No method is given here, so the hints are the general ones for each kind.
        const auto h = explainTransferError(TransferError(c.kind, c.message));
        EXPECT_EQ(h.title, c.title) << c.kind;
        EXPECT_EQ(h.detail.size(), c.detailLines) << c.kind << " " << c.message;
        EXPECT_EQ(h.hints, c.hints) << c.kind;
    }
}

TEST(ExplainTransferError, DetailLines) {
    auto h = explainTransferError(TransferError(0, ""));
    EXPECT_EQ(h.detail[0], "The device did not answer, or the connection broke.");
    // The host name comes from readerHostName() and not from a literal, so the expected text
    // follows the value that the code itself uses.
    EXPECT_EQ(h.detail[2], "Check the host name or IP address. If " + qb::net::detail::readerHostName() +
                               " does not work, use the IP address shown on the reader.");
    h = explainTransferError(TransferError(0, "Could not reach 10.0.0.9."));
    // The message goes in front of the fixed lines and moves them down by one, so the line that
    // was detail[0] is now detail[1].
    EXPECT_EQ(h.detail[0], "Could not reach 10.0.0.9.");
    EXPECT_EQ(h.detail[1], "The device did not answer, or the connection broke.");

    h = explainTransferError(TransferError(6, ""));
    // With an empty message, kind 6 opens with a stock sentence; a message would take the place of
    // that line.
    EXPECT_EQ(h.detail, (std::vector<std::string>{
                            "The device returned an error.",
                            "Check that the SD card has free space and is not read-only. Then send the file again."}));
    // A cancelled transfer shows its fixed text whatever the message says.
    h = explainTransferError(TransferError(5, "anything"));
    EXPECT_EQ(h.detail, std::vector<std::string>{
                            "You cancelled the transfer. The file on the device can be incomplete. Send it again."});
    // These two kinds describe the failure in fixed words. The marker in the message has to be
    // missing from every detail line.
    for (int kind : {2, 3}) {
        h = explainTransferError(TransferError(kind, "SECRET MESSAGE"));
        for (const auto& line : h.detail) EXPECT_EQ(line.find("SECRET"), std::string::npos);
    }
    EXPECT_EQ(explainTransferError(TransferError(4, "")).detail[0], "This build cannot do this transfer.");
    EXPECT_EQ(explainTransferError(TransferError(7, "")).detail[0], "An unknown error occurred.");
    // Blank text is not the same as empty text: three spaces are shown as they are and do not
    // bring in the stock sentence.
    EXPECT_EQ(explainTransferError(TransferError(7, "   ")).detail[0], "   ");
    EXPECT_EQ(explainTransferError(TransferError(1, "   ")).detail[0], "   ");
}

// Compares every line in full, so a change of wording in the explanation has to be made here as
// well. The shared lists keep the rows with and without a message in step.
TEST(ExplainTransferError, DetailTextsOfEveryKind) {
    const std::string host = "Check the host name or IP address. If " + qb::net::detail::readerHostName() +
                             " does not work, use the IP address shown on the reader.";
    const std::vector<std::string> network = {
        "The device did not answer, or the connection broke.",
        "Check that the reader shows the File Transfer screen and is on the same Wi-Fi as this computer.", host,
        "A firewall on this computer can block the connection."};
    const std::vector<std::string> notFound = {
        "The device did not answer in time, or it returned \"not found\" (404).",
        "Check the address and the port (80 for CrossPoint). Wake the reader and open the File Transfer screen.",
        "Check the target folder. It must start with \"/\"."};
    // Takes the list by value, so inserting the message changes a copy, and network and notFound
    // stay as they are for the other rows. With network it turns 4 lines into 5.
    const auto after = [](const std::string& first, std::vector<std::string> rest) {
        rest.insert(rest.begin(), first);
        return rest;
    };
    const std::string sdCard = "Check that the SD card has free space and is not read-only. Then send the file again.";
    struct Case {
        int kind;
        std::string message;
        std::vector<std::string> detail;
    };
    // Shows the different uses of a message. Kinds 0 and 1 put it before their fixed lines, kinds
    // 4, 6 and 7 show it instead of their stock sentence, and kinds 2, 3 and 5 leave it out. Kind
    // -1 behaves like kind 7.
    const std::vector<Case> cases = {
        {0, "", network},
        {0, "Could not reach 10.0.0.9.", after("Could not reach 10.0.0.9.", network)},
        {1, "", notFound},
        {1, "HTTP 404", after("HTTP 404", notFound)},
        {2, "refused",
         {"The device asked for a username and password (401/403), or the folder is not writable.",
          "Check the username and password in the device profile. CrossPoint needs none."}},
        {3, "exists",
         {"CrossPoint does not replace a file with the same name through this upload.",
          "Change the file name, delete the old file on the reader, or use WebDAV (it replaces the file)."}},
        {4, "", {"This build cannot do this transfer."}},
        {4, "Bluetooth is off.", {"Bluetooth is off."}},
        {5, "", {"You cancelled the transfer. The file on the device can be incomplete. Send it again."}},
        {6, "", {"The device returned an error.", sdCard}},
        {6, "The upload failed.", {"The upload failed.", sdCard}},
        {7, "", {"An unknown error occurred."}},
        {-1, "Odd.", {"Odd."}},
    };
    for (const auto& c : cases) {
        // Adds the kind and message to a failure report, since the line number is the same for
        // each row.
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.message);
        EXPECT_EQ(explainTransferError(TransferError(c.kind, c.message)).detail, c.detail);
    }
}

namespace {

// The sentences of the explanation's lines, each ended by ". " or the line's end.
std::vector<std::string> sentencesOf(const qb::net::FailureHints& h) {
    std::vector<std::string> out;
    // The title is included, so a detail line that only repeats the headline is found too.
    std::vector<std::string> lines = {h.title};
    lines.insert(lines.end(), h.detail.begin(), h.detail.end());
    lines.insert(lines.end(), h.hints.begin(), h.hints.end());
    for (const std::string& line : lines) {
        std::size_t from = 0;
        for (std::size_t at; (at = line.find(". ", from)) != std::string::npos; from = at + 2)
            out.push_back(line.substr(from, at + 1 - from));
        // Takes what follows the last ". ". The check avoids an empty entry when the line is empty
        // or ends with a space after its full stop.
        if (from < line.size()) out.push_back(line.substr(from));
    }
    return out;
}

// Advice that only a reader on the network can take.
bool speaksOfTheNetwork(const std::string& line) {
    // The search is case-sensitive and finds parts of words. That is why the list has "the port"
    // and not "port", which would also match "The drive reports 0 bytes".
    for (const char* word : {"Wi-Fi", "the port", "404", "File Transfer screen", "hotspot", "host name", "IP address"})
        if (line.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

// Failures as the transports report them, explained for the method that failed: a headline
// that names what happened, no sentence twice, and no network advice for a folder on a drive.
TEST(ExplainTransferError, EachFailureGetsItsHeadlineAndTheHintsOfItsMethod) {
    using M = qb::TransportMethod;
    using C = qb::FailureCause;
    struct Case {
        M method;
        TransferError error;
        std::string title;
    };
    // Already contains the advice about the IP address that the network lines carry. Adding those
    // lines unchanged would show that sentence twice, which the check on sentences catches.
    const std::string unresolved =
        "Could not find reader.lan. If " + qb::net::detail::readerHostName() + " does not work, use the IP address shown on the reader.";
    const std::string timedOut =
        "10.0.0.9 did not answer in time. Check the address and that the device is awake (Timeout was reached).";
    const std::string missing =
        "The folder /media/me/READER does not exist. Connect the reader in USB Drive mode and check the mount point.";
    // A cause is more exact than a kind: kind 1 appears here under four headlines, and a notReader
    // cause gives the same one with kind 1 and kind 6. Rows without a cause fall back to the kind,
    // and the method then shapes the words, as in "The drive reported an error" for a folder.
    const std::vector<Case> cases = {
        {M::crosspointHttp, TransferError(1, unresolved, C::unresolved), "The device was not found"},
        {M::webdav, TransferError(1, unresolved, C::unresolved), "The device was not found"},
        {M::crosspointHttp, TransferError(1, timedOut, C::timedOut), "The device did not answer in time"},
        {M::crosspointWs, TransferError(1, "10.0.0.9:81 did not answer in time.", C::timedOut),
         "The device did not answer in time"},
        {M::crosspointHttp, TransferError(1, "The status request failed: not found (HTTP 404).", C::notReader),
         "This device is not a CrossPoint reader"},
        {M::crosspointHttp, TransferError(6, "The device answered, but /api/status did not return JSON.", C::notReader),
         "This device is not a CrossPoint reader"},
        {M::crosspointHttp, TransferError(2, "The upload was refused (HTTP 403)."), "The device refused access"},
        {M::crosspointHttp, TransferError(0, "Could not reach 10.0.0.9."), "Could not reach the device"},
        {M::folder, TransferError(1, missing, C::folderMissing), "The folder was not found"},
        {M::folder, TransferError(1, "No folder is set for this device.", C::folderMissing), "The folder was not found"},
        {M::folder, TransferError(6, "Could not write to /media/me/READER/Books. The drive can be read-only.",
                                  C::folderNotWritable),
         "The folder is not writable"},
        {M::folder, TransferError(6, "The drive reports 0 bytes, but the file has 9 bytes."), "The drive reported an error"},
        {M::folder, TransferError(5, "The transfer was cancelled."), "The transfer was cancelled"},
        {M::folder, TransferError(7, ""), "The transfer failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.method)) + " " + c.error.message);
        const auto h = explainTransferError(c.error, c.method);
        EXPECT_EQ(h.title, c.title);
        EXPECT_FALSE(h.detail.empty());
        EXPECT_FALSE(h.hints.empty());
        // The error's own words are shown once: among what happened, or beside it.
        const std::string beside = qb::net::unexplainedMessage(c.error, h);
        // Counts lines that equal the message exactly; a longer line that contains it does not
        // count.
        const long inDetail = std::count(h.detail.begin(), h.detail.end(), c.error.message);
        if (!c.error.message.empty()) {
            // A message found in one place gives 1 + 0 or 0 + 1. Shown in both it gives 2, and
            // lost it gives 0, so both mistakes fail. Kind 5 expects 0, because the headline
            // already says that the transfer was cancelled.
            EXPECT_EQ(inDetail + (beside.empty() ? 0 : 1), c.error.kind == 5 ? 0 : 1);
        }
        const std::vector<std::string> sentences = sentencesOf(h);
        // Looks each sentence up in the full list, where it has to find itself and nothing else.
        // This covers repeats between the title, the details and the hints.
        for (const std::string& s : sentences) EXPECT_EQ(std::count(sentences.begin(), sentences.end(), s), 1) << s;
        // A drive on a cable has no address or Wi-Fi, so such advice would mislead the user. The
        // title is not searched here, as the table above fixes its text.
        if (c.method == M::folder) {
            for (const std::string& line : h.detail) EXPECT_FALSE(speaksOfTheNetwork(line)) << line;
            for (const std::string& line : h.hints) EXPECT_FALSE(speaksOfTheNetwork(line)) << line;
        }
    }
}

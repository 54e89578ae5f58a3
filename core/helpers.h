#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qb {

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string nowIso8601();
// The same format for a given instant; fractions of a second are dropped.
std::string formatIso8601(std::chrono::system_clock::time_point when);

// A new random version-4 UUID, 36 lower-case characters.
std::string newUuid();

// The data folder (created when missing): QB_DATA_DIR as it is, else
// APPDATA, else $XDG_DATA_HOME or ~/.local/share, joined with "quillbeam-sender".
std::string dataDir();

// a and b joined with one "/" unless a is empty, b is empty or a ends in a separator.
std::string joinPath(const std::string& a, const std::string& b);

// Creates the folder and its parents; true when the path is a folder afterwards.
bool ensureDir(const std::string& path);

// The whole file; "" with *ok = false when it cannot be read or is no regular file.
std::string readFile(const std::string& path, bool* ok = nullptr);

// Why readRegularFile gave nothing.
enum class FileRefusal { none, unreadable, notRegular, tooLarge };

// The whole of a regular file of at most maxBytes; "" and the reason otherwise. A folder, pipe,
// socket or device is refused before anything is read from it, a larger file before its
// bytes are read; nothing waits for a writer.
std::string readRegularFile(const std::string& path, std::uint64_t maxBytes, FileRefusal* refusal = nullptr);
// readRegularFile that also reads a pipe or a character device the user named (standard
// input, a FIFO, <(command)), waiting for its writer and stopping past maxBytes.
std::string readFileOrStream(const std::string& path, std::uint64_t maxBytes, FileRefusal* refusal = nullptr);

// Who may read a written file: the default permissions, or the owner alone (secrets).
enum class FileMode { Default, OwnerOnly };

// Why writeFileAtomic wrote nothing: the path names something other than a regular file
// (a folder, device, pipe or socket), or the write itself failed; why writeFileOrStream
// stopped: also because its caller asked it to.
enum class WriteFailure { none, notRegular, failed, stopped };

// Writes the bytes to a temporary file beside the target, syncs it and renames it over
// the target. A symbolic link is followed: its target is written (created when missing) and
// the link stays. A target that exists keeps its permission bits (OwnerOnly takes away those
// of group and others); one the user may not write, and one that is no regular file, is
// refused before anything is written. A path naming one of this process's descriptors
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written through that descriptor, at its
// offset or appending as it was opened, and nothing is renamed over it. True when the
// target now holds exactly the bytes; on failure the target is left as it was, no temporary
// file stays behind, *failure says why and *reason in a short lower-case phrase
// ("permission denied", "it is a folder").
bool writeFileAtomic(const std::string& path, const std::string& bytes, FileMode mode = FileMode::Default,
                     WriteFailure* failure = nullptr, std::string* reason = nullptr);
// How writeFileOrStream waits on a stream, and what stops it.
struct StreamWaits {
    // Waits until the descriptor takes bytes again (poll's POLLOUT), or only for timeoutMs when
    // fd is -1 (a named pipe's reader is then looked for again); false stops the write. Left
    // empty, poll() waits and nothing stops.
    std::function<bool(int fd, int timeoutMs)> wait;
    // Asked when a replaced file is whole, just before it takes the target's place: true
    // stops the write, and the target stays as it was.
    std::function<bool()> stopped;
};

// What writeFileOrStream did.
struct StreamWrite {
    WriteFailure failure = WriteFailure::none;
    std::string reason;         // as writeFileAtomic gives it; "" when written
    std::uint64_t written = 0;  // the bytes that reached the target, also when it failed or stopped
    bool ok() const { return failure == WriteFailure::none; }
};

// writeFileAtomic that also writes into a pipe, a socket or a character device the user
// named or that one of this process's descriptors is (a FIFO, a terminal, /dev/null,
// /dev/stdout into a pipe); a named block device or socket is refused. A stream is never
// waited on in a blocking call: a named pipe without a reader and a pipe without room are
// waited for through waits.wait, which may stop the write at once.
StreamWrite writeFileOrStream(const std::string& path, const std::string& bytes, const StreamWaits& waits = {});
// Why writeFileOrStream refuses the path whatever the bytes, for what it names ("it is a
// folder", as its reason says); "" when it names a file, a stream or nothing yet.
std::string unwritableKind(const std::string& path);

// ASCII character classes; every byte of 0x80 and above is in none of them.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiAlnum(char c) { return isAsciiDigit(c) || isAsciiLetter(c); }
// Tab, LF, VT, FF, CR and space.
inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// True when the text is not empty and every byte is an ASCII digit.
bool allDigits(const std::string& text);

// Without leading and trailing ASCII white space (tab, LF, VT, FF, CR, space).
std::string trim(const std::string& text);
// True when trim(text) is empty, found without a copy.
bool isBlank(const std::string& text);
// The pieces of text between separators, empty ones included; one piece without a separator.
std::vector<std::string> splitAt(const std::string& text, char separator);
// A to Z mapped to a to z; every other byte unchanged.
std::string toLowerAscii(std::string text);
// The value of an ASCII hex digit; -1 for any other byte.
int hexDigitValue(char c);
// %XX sequences decoded (a "%" without two hex digits stays as it is); "+" becomes a blank
// when plusAsSpace is set.
std::string percentDecode(const std::string& text, bool plusAsSpace);
// True for an HTTP status of the 2xx class.
inline bool is2xx(long status) { return status >= 200 && status <= 299; }
// The five HTML-special characters escaped.
std::string htmlEscape(const std::string& text);

}  // namespace qb

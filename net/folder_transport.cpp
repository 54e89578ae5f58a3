#include "net/folder_transport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "core/fd_io.h"
#include "net/device_text.h"
#include "net/reader_http.h"

namespace fs = std::filesystem;

namespace qb::net::detail {

namespace {

constexpr std::size_t kChunk = 65536;
constexpr std::size_t kNameMax = 255;

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Closes the descriptor when still open.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd), opened_(fd >= 0) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    // True when the file was opened at all, closed since or not.
    bool opened() const { return opened_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int fd_;
    bool opened_;
};

constexpr std::string_view kPartEnding = ".part";

// NAME shortened so that the suffix still fits NAME_MAX, then the suffix.
std::string withSuffix(const std::string& fileName, const std::string& suffix) {
    return cutUtf8(fileName, kNameMax - suffix.size()) + suffix;
}

// A temporary name of its own for every send, so that two sends of one name never
// write into the same file: NAME.<pid>-<count>-<ticks>.part, all three in hex.
std::string temporaryName(const std::string& fileName) {
    static std::atomic<uint64_t> counter{0};
    const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    const auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    char token[48];
    std::snprintf(token, sizeof token, ".%x-%llx-%llx.part", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned long long>(n), static_cast<unsigned long long>(ticks & 0xFFFFFFFFull));
    return withSuffix(fileName, token);
}

// The process id of a temporary name of fileName's sends, or 0 when name is not one.
pid_t temporaryNameOwner(const std::string& name, const std::string& fileName) {
    if (name.size() <= kPartEnding.size() || name.compare(name.size() - kPartEnding.size(), std::string::npos,
                                                           kPartEnding) != 0)
        return 0;
    const std::size_t dot = name.rfind('.', name.size() - kPartEnding.size() - 1);
    if (dot == std::string::npos) return 0;
    const std::string suffix = name.substr(dot);
    if (withSuffix(fileName, suffix) != name) return 0;
    unsigned pid = 0;
    unsigned long long count = 0;
    unsigned long long ticks = 0;
    char end = 0;
    if (std::sscanf(suffix.c_str(), ".%x-%llx-%llx.par%c", &pid, &count, &ticks, &end) != 4 || end != 't') return 0;
    return static_cast<pid_t>(pid);
}

// Removes the temporary files that earlier sends of fileName left in the folder when they were
// killed: those whose process has ended. Files of running processes, this one's included, may
// belong to a send still writing and stay.
void removeLeftovers(const fs::path& folder, const std::string& fileName) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t owner = temporaryNameOwner(it->path().filename().string(), fileName);
        if (owner <= 0 || owner == ::getpid()) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code removeError;
        if (it->is_regular_file(removeError)) fs::remove(it->path(), removeError);
    }
}

// Opens a new temporary file next to the target; -1 when that is impossible.
int openTemporary(const fs::path& folder, const std::string& fileName, fs::path& tempPath) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        tempPath = folder / temporaryName(fileName);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The send's temporary file, removed when the send ends in any way but the rename.
class TemporaryFile {
public:
    TemporaryFile(const fs::path& folder, const std::string& fileName) : out_(openTemporary(folder, fileName, path_)) {}
    ~TemporaryFile() {
        if (out_.get() >= 0) out_.close();
        if (!renamed_ && out_.opened()) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return out_.get(); }
    bool close() { return out_.close(); }
    bool renameTo(const fs::path& target) {
        std::error_code ec;
        fs::rename(path_, target, ec);
        renamed_ = !ec;
        return renamed_;
    }

private:
    fs::path path_;
    FileHandle out_;
    bool renamed_ = false;
};

// Makes the rename itself durable; a folder that cannot be synced is left as it is.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

NetError folderMissingError(const std::string& host) {
    if (host.empty())
        return NetError(kNotFound,
                        std::string("No folder is set for this device. Enter the drive root (for example ") +
                            kReaderDriveExample + ") in the host field.",
                        FailureCause::folderMissing);
    return NetError(kNotFound,
                    "The folder " + host + " does not exist. Connect the reader in USB Drive mode and check the mount point.",
                    FailureCause::folderMissing);
}

FolderTransport& FolderTransport::instance() {
    static FolderTransport transport;
    return transport;
}

std::vector<std::string> FolderTransport::hints() const {
    return {"Put the reader in USB Drive mode and connect it with a cable.",
            std::string("Set the drive root (for example ") + kReaderDriveExample + ") as the folder of this device.",
            "Eject the drive before you unplug the cable."};
}

ProbeResult FolderTransport::probe(const DeviceProfile& profile) {
    return timedProbe([&] {
        const fs::path root(profile.host);
        if (profile.host.empty() || !isDirectory(root)) throw folderMissingError(profile.host);
        nlohmann::json info = nlohmann::json::object();
        info["folder"] = profile.host;
        info["targetFolder"] = normalizeFolder(profile.targetFolder);
        std::error_code ec;
        const fs::space_info space = fs::space(root, ec);
        if (!ec) info["freeBytes"] = static_cast<uint64_t>(space.available);
        return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
}

TransferResult FolderTransport::send(const DeviceProfile& profile, const OutputFile& file,
                                     const ProgressCallback& progress, const CancelFlag* cancel) {
    return runTransfer(file, progress, [&]() -> std::string {
        const std::string& host = profile.host;
        const uint64_t size = file.data.size();
        reportProgress(progress, kConnecting, "Opening the folder " + host, -1.0, 0, 0);

        const fs::path root(host);
        if (host.empty() || !isDirectory(root)) throw folderMissingError(host);
        if (file.fileName.empty() || file.fileName.find_first_of("/\\") != std::string::npos)
            throw NetError(kDevice, "The file name is empty or contains a slash.");

        fs::path folder = root;
        for (const auto& segment : splitPath(profile.targetFolder)) folder /= segment;
        {
            std::error_code ec;
            fs::create_directories(folder, ec);
        }
        if (!isDirectory(folder))
            throw NetError(kDevice, "Could not create the folder " + folder.string() + ". The drive can be read-only or full.",
                           FailureCause::folderNotWritable);

        const fs::path target = folder / file.fileName;
        if (isDirectory(target)) throw NetError(kDevice, "A folder has the same name as the file in the target path.");

        reportProgress(progress, kUploading, "Writing " + file.fileName, 0.0, 0, size);
        TemporaryFile out(folder, file.fileName);
        if (out.fd() < 0)
            throw NetError(kDevice, "Could not write to " + folder.string() + ". The drive can be read-only.",
                           FailureCause::folderNotWritable);
        const NetError writeFailed(kDevice, "The write failed. The drive can be full.", FailureCause::folderNotWritable);

        uint64_t done = 0;
        while (done < size) {
            if (isCancelled(cancel)) throw cancelledError();
            const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(size - done, kChunk));
            if (!writeExactly(out.fd(), file.data.data() + done, piece)) throw writeFailed;
            done += piece;
            reportProgress(progress, kUploading, "",
                           static_cast<double>(done) / static_cast<double>(size), done, size);
        }
        // The data must be on the drive before the file is reported saved.
        if (::fsync(out.fd()) != 0) throw writeFailed;
        if (!out.close()) throw writeFailed;

        // rename() replaces an existing file atomically: the old file stays until the new one is complete.
        if (!out.renameTo(target)) throw NetError(kDevice, "Could not rename the file on the drive.");
        syncFolder(folder);
        removeLeftovers(folder, file.fileName);

        reportProgress(progress, kVerifying, "Checking the file size", 1.0, size, size);
        struct stat st {};
        uint64_t reported = 0;
        const bool statOk = ::stat(target.c_str(), &st) == 0;
        if (statOk) reported = static_cast<uint64_t>(st.st_size);
        if (!statOk || reported != size)
            throw NetError(kDevice, "The drive reports " + std::to_string(reported) + " bytes, but the file has " +
                                        std::to_string(size) + " bytes.");
        return remoteFilePath(profile.targetFolder, file.fileName);
    });
}

}  // namespace qb::net::detail

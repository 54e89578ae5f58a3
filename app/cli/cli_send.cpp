// The send command: one file from disk to a reader described on the command line.
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/send_printer.h"
#include "app/cli/terminal_text.h"
#include "app/core/labels.h"
#include "core/helpers.h"
#include "extract/fetch/input_kind.h"
#include "extract/fetch/web_page_check.h"
#include "net/crosspoint_ws_transport.h"
#include "net/explain_error.h"
#include "net/transfer.h"
#include "net/transport.h"
#include "net/transport_registry.h"
#include "output/epub_title.h"
#include "output/file_names.h"
#include "store/device_store.h"

namespace qb::app {

namespace {

// The methods the command line accepts; BLE and the stored profiles' "usb" are not among them.
std::optional<TransportMethod> cliMethod(const std::string& typed) {
    const std::string name = toLowerAscii(typed);
    if (name.empty() || name == "webdav") return TransportMethod::webdav;
    if (name == "http" || name == "crosspoint-http") return TransportMethod::crosspointHttp;
    if (name == "ws" || name == "websocket" || name == "crosspoint-ws") return TransportMethod::crosspointWs;
    if (name == "folder") return TransportMethod::folder;
    return std::nullopt;
}

std::string optionOr(const CliOptions& options, const char* name, const std::string& fallback) {
    const auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
}

// A pipe, a device or a descriptor such as /dev/stdin: its name says nothing of the book.
bool namesAStream(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return true;
    return path == "/dev/stdin" || path.rfind("/dev/fd/", 0) == 0 ||
           (path.rfind("/proc/", 0) == 0 && path.find("/fd/") != std::string::npos);
}

// How far into a stream's text its kind is judged.
constexpr std::size_t kKindSniffBytes = 64 * 1024;

// A stream's name and format, from its bytes: a titled EPUB is named as exports are; text
// is book.html, book.md or book.txt by what it holds; anything else is book.epub.
struct ContentName {
    std::string fileName;
    OutputFormat format = OutputFormat::epub;
};

ContentName nameFromContent(const std::string& data) {
    if (const std::string title = output::epubTitle(data); !title.empty())
        return {output::sanitizeFilename(title, FilenameSettings{}) + ".epub", OutputFormat::epub};
    if (extract::isBinaryContent(data)) return {"book.epub", OutputFormat::epub};
    OutputFormat format = OutputFormat::txt;
    switch (extract::detectInputKind(data.substr(0, kKindSniffBytes), "")) {
        case InputKind::html: format = OutputFormat::html; break;
        case InputKind::markdown: format = OutputFormat::md; break;
        default: break;
    }
    return {"book." + formatExtension(format), format};
}

}  // namespace

int cmdSend(const CliOptions& options) {
    const std::string path = options.at("send");
    const std::string typedMethod = optionOr(options, "method", "");
    const auto method = cliMethod(typedMethod);
    if (!options.count("host")) {
        if (method == TransportMethod::folder)
            cliPrint(stderr, "Error: --method folder needs --host <folder>, the folder where the reader's drive is "
                             "mounted.\n");
        else
            cliPrint(stderr, "Error: --send needs --host <ip>.\n");
        return 1;
    }
    if (!method) {
        cliPrint(stderr, "Error: unknown method \"%s\".\n", typedMethod.c_str());
        return 1;
    }
    // A pipe or a device the user names is read too, up to the largest file a send takes.
    FileRefusal refusal = FileRefusal::none;
    std::string data = readFileOrStream(path, net::kMaxSendFileBytes, &refusal);
    if (refusal == FileRefusal::tooLarge) {
        cliPrint(stderr, "Error: %s\n", fileRefusalText(refusal, path, net::kMaxSendFileBytes).c_str());
        return 1;
    }
    if (refusal != FileRefusal::none) {
        cliPrint(stderr, "Error: cannot read %s\n", path.c_str());
        return 1;
    }

    OutputFile file;
    if (namesAStream(path)) {
        ContentName named = nameFromContent(data);
        file.fileName = std::move(named.fileName);
        file.format = named.format;
    } else {
        file.fileName = baseNameOf(path);
        file.format = parseOutputFormat(extensionOf(path)).value_or(OutputFormat::epub);
    }
    file.data = std::move(data);
    file.mimeType = mimeTypeFor(file.format);
    file.pages = 0;

    DeviceProfile profile = store::defaultDeviceProfile(DeviceKind::crosspoint);
    profile.name = "CLI";
    profile.host = options.at("host");
    profile.method = *method;
    profile.port = options.count("port") ? cliNumber(options.at("port"))
                                         : (*method == TransportMethod::crosspointWs ? 81 : 80);
    profile.targetFolder = optionOr(options, "folder", profile.targetFolder);
    profile.username = optionOr(options, "user", "");
    profile.password = optionOr(options, "password", "");

    // The reader's WebSocket service listens on the port the user gave (81 unless told).
    if (*method == TransportMethod::crosspointWs) net::detail::setWsUploadPort(profile.port);

    const std::string destination =
        *method == TransportMethod::folder ? profile.host : profile.host + ":" + std::to_string(profile.port);
    cliPrint(stdout, "Sending %s (%s) to %s via %s...\n", file.fileName.c_str(), formatBytes(file.data.size()).c_str(),
                destination.c_str(), transportMethodName(*method).c_str());
    std::fflush(stdout);

    SendPrinter printer;
    const TransferResult result = net::transportFor(static_cast<int>(*method))
                                      .send(profile, file, [&printer](const TransferProgress& p) { printer(p); }, nullptr);
    if (result.ok) {
        cliPrint(stdout, "OK: %s (%s)\n", result.remotePath.c_str(), formatBytes(result.bytes).c_str());
        return 0;
    }
    if (!result.error) {
        cliPrint(stderr, "Failed: unknown error.\n");
        return 1;
    }
    const net::FailureHints why = net::explainTransferError(*result.error, profile.method);
    cliPrint(stderr, "Failed (%s): %s\n", net::errorKindKey(result.error->kind).c_str(), why.title.c_str());
    for (const auto& line : why.detail) cliPrint(stderr, "  - %s\n", line.c_str());
    for (const auto& line : why.hints) cliPrint(stderr, "  > %s\n", line.c_str());
    return 1;
}

}  // namespace qb::app

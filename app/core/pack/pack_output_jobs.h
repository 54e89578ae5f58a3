#pragma once
// The pack output and stored packs: export, send, open and re-export, each recorded with the
// stored pack.
#include <map>
#include <optional>
#include <string>

#include "app/core/jobs.h"
#include "core/device.h"
#include "core/pack.h"
#include "core/settings.h"

namespace qb::app {

class App;

// What the export and send jobs of the pack output own on their thread.
struct PackOut {
    Pack pack;
    std::map<std::string, std::string> images;
    std::optional<OutputFile> file;
    std::string builtTitle;
    std::string builtAuthor;
    std::string fileName;
};

// A stored pack with its book built again from the stored pages and images.
struct StoredPack {
    Pack pack;
    std::map<std::string, std::string> images;
    OutputFile file;
    std::string fileName;
};

// The name of the pack's EPUB: the file-name field, else the built name, made safe, ".epub".
std::string packFileName(const App& app);
PackOut packOutFromApp(App& app);

// Job thread: the book to write or send; built again when the title or author changed since
// the build (the wizard takes the new book while it still shows that pack).
OutputFile currentFile(const JobCtx& ctx, PackOut& out, const BuildOptions& options);

// Writes the pack output to the path: as taken by packOutFromApp with the options of that
// moment, or (the second form) as it is now.
void jobPackExport(App& app, PackOut out, const BuildOptions& options, const std::string& path);
void jobPackExport(App& app, const std::string& path);
void jobPackSend(App& app);
void jobPackOpen(App& app, const std::string& packId);
void jobPackReexport(App& app, const std::string& packId, const std::string& path);
void jobPackSendStored(App& app, const std::string& packId);

// Job thread helpers.
std::optional<StoredPack> loadStoredPack(const JobCtx& ctx, const std::string& packId, const BuildOptions& options);
void recordPackTransfer(const JobCtx& ctx, const std::string& packId, const OutputFile& file,
                        const std::optional<TransferRecord>& record);
TransferRecord localExportRecord(const std::string& packId, const OutputFile& file, const std::string& path, bool ok);

}  // namespace qb::app

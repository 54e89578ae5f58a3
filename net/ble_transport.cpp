/*
 * Plays a Bluetooth upload without any device: it waits for fixed times and reports the stages a
 * real transfer would have. Only the size, the name and the checksum of the file are real, and the
 * path returned is built from the profile alone. The cancel flag goes into each wait of the
 * upload, so a cancel can take effect between the stages.
 */
#include "net/ble_transport.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "net/reader_http.h"

namespace qb::net::detail {

namespace {

constexpr uint64_t kChunkSize = 244;
constexpr int kSteps = 16;
const char* const kServiceUuid = "3c9e51d7-0001-4a6b-8000-00000000e2a4";

}  // namespace

BleMockTransport& BleMockTransport::instance() {
    static BleMockTransport transport;
    return transport;
}

std::vector<std::string> BleMockTransport::hints() const {
    return {"Bluetooth transfer is a simulation. No data leaves this computer.",
            "It needs the future Ostrel firmware. CrossPoint has no Bluetooth file transfer."};
}

ProbeResult BleMockTransport::probe(const DeviceProfile& /*profile*/) {
    waitOrCancel(200, nullptr);
    ProbeResult result;
    result.ok = true;
    // The latency is the fixed length of the wait above, not a measured time.
    result.latencyMs = 200;
    nlohmann::json info = nlohmann::json::object();
    info["chunkSize"] = kChunkSize;
    info["service"] = kServiceUuid;
    info["simulated"] = true;
    result.info = info.dump();
    return result;
}

TransferResult BleMockTransport::send(const DeviceProfile& profile, const OutputFile& file,
                                      const ProgressCallback& progress, const CancelFlag* cancel) {
    return runTransfer(file, progress, [&]() -> std::string {
        if (isCancelled(cancel)) throw cancelledError();
        const uint64_t size = file.data.size();
        const std::string folder =
            profile.targetFolder.empty() ? std::string("/Books/Quillbeam/") : normalizeFolder(profile.targetFolder);
        // Rounded up, so a last partial chunk counts: 500 bytes make 3 chunks. An empty file still
        // shows one chunk.
        const uint64_t chunks = size == 0 ? 1 : (size + kChunkSize - 1) / kChunkSize;

        reportProgress(progress, kConnecting, "Pairing with the reader (simulated)", -1.0, 0, 0);
        waitOrCancel(200, cancel);
        reportProgress(progress, kConnecting,
                       "Sending metadata: " + file.fileName + ", " + std::to_string(size) + " bytes (simulated)", -1.0,
                       0, 0);
        waitOrCancel(100, cancel);
        for (uint64_t i = 1; i <= kSteps; ++i) {
            waitOrCancel(37, cancel);
            // Rounding up keeps the number from starting at 0 and makes the last step land on the
            // total: with 3 chunks, steps 1 to 5 show chunk 1, steps 6 to 10 chunk 2 and steps 11
            // to 16 chunk 3. The factor 0.0625 below is 1/16 and must change along with kSteps.
            const uint64_t c = (chunks * i + kSteps - 1) / kSteps;
            reportProgress(progress, kUploading,
                           "Chunk " + std::to_string(c) + " of " + std::to_string(chunks) + " (simulated)",
                           static_cast<double>(i) * 0.0625, size * i / kSteps, size);
        }
        // Eight hex digits and the closing zero fit with room to spare.
        char checksum[16];
        std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(crc32(file.data)));
        reportProgress(progress, kVerifying, std::string("Checking CRC32 ") + checksum + " (simulated)", 1.0, size, size);
        waitOrCancel(200, cancel);
        reportProgress(progress, kVerifying, "Committing to " + folder + " (simulated)", 1.0, size, size);
        waitOrCancel(100, cancel);
        return remoteFilePath(folder, file.fileName);
    });
}

}  // namespace qb::net::detail

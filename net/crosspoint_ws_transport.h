#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/transfer.h"
#include "net/transport.h"

namespace qb::net::detail {

// The port of the reader's WebSocket upload (81). The setter takes 1 to 65535, else 81.
int wsUploadPort();
void setWsUploadPort(int port);

// How long an upload waits for the reader. Sending the frames may take uploadLimitMs of
// the file's size in all.
struct WsWaits {
    int readyMs = 5000;      // for "READY" after START or after any other reply
    int doneMs = 30000;      // for "DONE" after the last frame
    int stallMs = 30000;     // for the reader to take any byte of a frame
    int readyAllMs = 30000;  // for "READY" after START, whatever came meanwhile
};

// Acts on one reply of the reader: true for "DONE"; reports verifying for a "PROGRESS:" that
// reaches the total; throws NetError for "ERROR"; false for anything else.
bool wsReadReply(const std::string& reply, const ProgressCallback& progress, uint64_t fileSize);

// One upload over the reader's WebSocket service; returns the remote path, throws NetError.
std::string wsUpload(const DeviceProfile& profile, const OutputFile& file, const ProgressCallback& progress,
                     const CancelFlag* cancel, const WsWaits& waits = {});

// Upload through the CrossPoint reader's WebSocket service on port 81.
class CrossPointWsTransport final : public Transport {
public:
    static CrossPointWsTransport& instance();

    int methodIndex() const override { return 2; }
    bool isAvailable() const override;
    std::vector<std::string> hints() const override;
    ProbeResult probe(const DeviceProfile& profile) override;
    TransferResult send(const DeviceProfile& profile, const OutputFile& file, const ProgressCallback& progress,
                        const CancelFlag* cancel) override;
};

}  // namespace qb::net::detail

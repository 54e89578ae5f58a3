#pragma once
#include "net/reader_http.h"
#include "net/transport.h"

namespace qb::net {

// GET /api/status of a CrossPoint reader; ok only for a 2xx reply holding a JSON object,
// whose compact text becomes info. Never throws a transfer error. A cancel flag that turns
// true ends the request with the cancelled error.
ProbeResult fetchDeviceStatus(const DeviceProfile& profile, const CancelFlag* cancel = nullptr);

}  // namespace qb::net

namespace qb::net::detail {

// The reader's answer to an upload whose name is taken: 400 with "already exists".
bool isAlreadyExists(const HttpResponse& reply);

// Upload through the CrossPoint reader's HTTP API (mkdir, upload, replace once, check the list).
class CrossPointHttpTransport final : public Transport {
public:
    static CrossPointHttpTransport& instance();

    int methodIndex() const override { return 1; }
    bool isAvailable() const override { return true; }
    std::vector<std::string> hints() const override;
    ProbeResult probe(const DeviceProfile& profile) override;
    TransferResult send(const DeviceProfile& profile, const OutputFile& file, const ProgressCallback& progress,
                        const CancelFlag* cancel) override;
};

}  // namespace qb::net::detail

#pragma once
#include "net/transfer.h"
#include "net/transport.h"

namespace qb::net::detail {

// A simulated Bluetooth LE transfer: no device traffic, only timed progress.
class BleMockTransport final : public Transport {
public:
    static BleMockTransport& instance();

    int methodIndex() const override { return 4; }
    bool isAvailable() const override { return true; }
    std::vector<std::string> hints() const override;
    ProbeResult probe(const DeviceProfile& profile) override;
    TransferResult send(const DeviceProfile& profile, const OutputFile& file, const ProgressCallback& progress,
                        const CancelFlag* cancel) override;
};

}  // namespace qb::net::detail

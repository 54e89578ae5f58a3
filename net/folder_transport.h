#pragma once
#include "net/transfer.h"
#include "net/transport.h"

namespace qb::net::detail {

// {not-found, ...}: the drive root named by host is not set or does not exist.
NetError folderMissingError(const std::string& host);

// Writes the file into a folder on the reader's drive (USB Drive mode): a private
// temporary file, synced, then renamed over the target.
class FolderTransport final : public Transport {
public:
    static FolderTransport& instance();

    int methodIndex() const override { return 3; }
    bool isAvailable() const override { return true; }
    std::vector<std::string> hints() const override;
    ProbeResult probe(const DeviceProfile& profile) override;
    TransferResult send(const DeviceProfile& profile, const OutputFile& file, const ProgressCallback& progress,
                        const CancelFlag* cancel) override;
};

}  // namespace qb::net::detail

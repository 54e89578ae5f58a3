#pragma once
#include "net/reader_http.h"
#include "net/transport.h"

namespace qb::net::detail {

// A request with the profile's credentials and every other field at its default.
HttpRequest makeRequest(const DeviceProfile& profile, const std::string& method, const std::string& url,
                        const CancelFlag* cancel);

// Upload to a WebDAV server: OPTIONS, MKCOL per level, streamed PUT, HEAD size check.
class WebDavTransport final : public Transport {
public:
    static WebDavTransport& instance();

    int methodIndex() const override { return 0; }
    bool isAvailable() const override { return true; }
    std::vector<std::string> hints() const override;
    ProbeResult probe(const DeviceProfile& profile) override;
    TransferResult send(const DeviceProfile& profile, const OutputFile& file, const ProgressCallback& progress,
                        const CancelFlag* cancel) override;
};

}  // namespace qb::net::detail

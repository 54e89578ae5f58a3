/*
 * Maps method numbers to transport objects, handing out references that the caller does not own.
 */
#include "net/transport_registry.h"

#include "net/ble_transport.h"
#include "net/crosspoint_http_transport.h"
#include "net/crosspoint_ws_transport.h"
#include "net/folder_transport.h"
#include "net/webdav_transport.h"

namespace qb::net {

Transport& transportFor(int method) {
    switch (method) {
        case 1: return detail::CrossPointHttpTransport::instance();
        case 2: return detail::CrossPointWsTransport::instance();
        case 3: return detail::FolderTransport::instance();
        case 4: return detail::BleMockTransport::instance();
        default: return detail::WebDavTransport::instance();
    }
}

// Keep in step with transportFor: a number added here without a case there silently selects
// WebDAV.
std::vector<int32_t> allMethods() { return {0, 1, 2, 3, 4}; }

}  // namespace qb::net

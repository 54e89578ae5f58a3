/*
 * Checks the lookup from a method number to its transport: listed numbers reach a transport that
 * reports the same number, and numbers outside the list end at WebDAV.
 */
#include "net/transport_registry.h"

#include <gtest/gtest.h>

#include "net/ble_transport.h"
#include "net/webdav_transport.h"

using namespace qb;

TEST(TransportRegistry, EveryMethodHasItsTransport) {
    EXPECT_EQ(net::allMethods(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    for (int32_t method : net::allMethods()) {
        EXPECT_EQ(net::transportFor(method).methodIndex(), method);
        // Comparing addresses shows that repeated lookups return one shared object.
        EXPECT_EQ(&net::transportFor(method), &net::transportFor(method));
        EXPECT_FALSE(net::transportFor(method).hints().empty());
    }
}

TEST(TransportRegistry, UnknownMethodsFallBackToWebDav) {
    auto& webdav = net::detail::WebDavTransport::instance();
    EXPECT_EQ(&net::transportFor(0), &webdav);
    EXPECT_EQ(&net::transportFor(-1), &webdav);
    EXPECT_EQ(&net::transportFor(9), &webdav);
    EXPECT_EQ(&net::transportFor(4), &net::detail::BleMockTransport::instance());
}

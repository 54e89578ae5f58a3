/*
 * Checks the rules for a device profile and for the form of a host, without any file access. The
 * profile table changes one valid profile per row and compares the full list of messages; the host
 * table calls validateHost directly with addresses and names at the edges of what is allowed. A
 * last test runs both functions from several threads at once. Which host rules apply depends on
 * the transport method of the profile, so many rows set the method and the host together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/device_validation.h"

namespace {

using qb::DeviceProfile;
using qb::TransportMethod;
using Messages = std::vector<std::string>;

const std::string kName = "Enter a name for the device.";
// The same example as the folder transport's own texts.
const std::string kFolderHost = "Enter the folder of the reader drive (for example /media/USER/READER) in the host field.";
const std::string kNoHost = "Enter the device host name or IP address.";
const std::string kScheme = "Remove the scheme (http://) from the host. Enter only the name or the IP address.";
const std::string kSpaces = "The host must not contain spaces.";
// Built from kReaderMdnsHost, so the expected text follows that constant when it changes.
const std::string kHostForm =
    std::string("The host must be a host name (") + qb::kReaderMdnsHost + ") or an IPv4 address (192.168.1.50).";
const std::string kPort = "The port must be a whole number from 1 to 65535.";
const std::string kFolder = "The target folder must start with \"/\".";

// Must pass validation without a message, since each row blames whatever appears on its own
// change. The "valid" row checks exactly that.
DeviceProfile good() {
    DeviceProfile p;
    p.name = "Reader";
    p.host = "192.168.1.50";
    p.port = 80;
    p.method = TransportMethod::crosspointHttp;
    p.targetFolder = "/Books/";
    return p;
}

struct ProfileCase {
    const char* name;
    std::function<void(DeviceProfile&)> change;
    Messages expected;
};

class ProfileValidation : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileValidation, GivesTheMessagesInOrder) {
    DeviceProfile p = good();
    GetParam().change(p);
    // Comparing whole vectors checks order and count too, so an extra message fails the row.
    EXPECT_EQ(qb::store::validateDeviceProfile(p), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileValidation,
    ::testing::Values(
        ProfileCase{"valid", [](DeviceProfile&) {}, {}},
        ProfileCase{"all_wrong",
                    [](DeviceProfile& p) {
                        // Four faults at once show the fixed order: name, host, port, target
                        // folder.
                        p.name = "";
                        p.host = "";
                        p.port = 0;
                        p.targetFolder = "Books";
                    },
                    {kName, kNoHost, kPort, kFolder}},
        ProfileCase{"blank_name", [](DeviceProfile& p) { p.name = " \t "; }, {kName}},
        ProfileCase{"folder_with_drive",
                    [](DeviceProfile& p) {
                        // For the folder method the host is a path, so the colon, slashes and
                        // blanks that a network host may not have are accepted here and in the
                        // next row.
                        p.method = TransportMethod::folder;
                        p.host = "E:/";
                    },
                    {}},
        ProfileCase{"folder_with_path_and_blanks",
                    [](DeviceProfile& p) {
                        p.method = TransportMethod::folder;
                        p.host = "/media/user/READER ONE";
                    },
                    {}},
        ProfileCase{"folder_empty",
                    [](DeviceProfile& p) {
                        p.method = TransportMethod::folder;
                        // Blanks alone count as empty, and this method has its own text for that
                        // case.
                        p.host = "  ";
                    },
                    {kFolderHost}},
        ProfileCase{"ble_empty",
                    [](DeviceProfile& p) {
                        // Bluetooth needs no host, so empty is fine; a host that is given still
                        // may not contain spaces, as the next row shows.
                        p.method = TransportMethod::ble;
                        p.host = "";
                    },
                    {}},
        ProfileCase{"ble_two_words",
                    [](DeviceProfile& p) {
                        p.method = TransportMethod::ble;
                        p.host = "my reader";
                    },
                    {kSpaces}},
        ProfileCase{"webdav_empty",
                    [](DeviceProfile& p) {
                        p.method = TransportMethod::webdav;
                        p.host = " ";
                    },
                    {kNoHost}},
        ProfileCase{"ws_scheme",
                    [](DeviceProfile& p) {
                        p.method = TransportMethod::crosspointWs;
                        p.host = "http://192.168.1.50";
                    },
                    {kScheme}},
        ProfileCase{"scheme_with_space", [](DeviceProfile& p) { p.host = "ws+x.1://a b"; }, {kScheme}},
        ProfileCase{"scheme_only_at_the_start", [](DeviceProfile& p) { p.host = "reader/http://x"; }, {kHostForm}},
        ProfileCase{"scheme_needs_a_letter_first", [](DeviceProfile& p) { p.host = "1http://x"; }, {kHostForm}},
        ProfileCase{"megabyte_host", [](DeviceProfile& p) { p.host = std::string(1 << 20, 'a'); }, {kHostForm}},
        ProfileCase{"megabyte_scheme",
                    [](DeviceProfile& p) { p.host = std::string(1 << 20, 'a') + "://reader"; },
                    {kScheme}},
        ProfileCase{"host_with_port", [](DeviceProfile& p) { p.host = "192.168.1.50:8080"; }, {kHostForm}},
        ProfileCase{"host_with_tab", [](DeviceProfile& p) { p.host = "my\treader"; }, {kSpaces}},
        ProfileCase{"host_trimmed", [](DeviceProfile& p) { p.host = "  reader.local \n"; }, {}},
        ProfileCase{"port_max", [](DeviceProfile& p) { p.port = 65535; }, {}},
        ProfileCase{"port_over", [](DeviceProfile& p) { p.port = 65536; }, {kPort}},
        ProfileCase{"port_one", [](DeviceProfile& p) { p.port = 1; }, {}},
        ProfileCase{"port_negative", [](DeviceProfile& p) { p.port = -80; }, {kPort}},
        ProfileCase{"folder_slash", [](DeviceProfile& p) { p.targetFolder = "/"; }, {}},
        ProfileCase{"folder_empty_target", [](DeviceProfile& p) { p.targetFolder = ""; }, {kFolder}},
        ProfileCase{"folder_leading_blank", [](DeviceProfile& p) { p.targetFolder = " /Books"; }, {kFolder}},
        ProfileCase{"unknown_method_no_host_rules",
                    [](DeviceProfile& p) {
                        // A method value outside the known ones skips the host rules, so even an
                        // empty host gives no message.
                        p.method = static_cast<TransportMethod>(9);
                        p.host = "";
                    },
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct HostCase {
    std::string host;
    bool valid;
};

class HostForm : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostForm, AcceptsAddressesAndHostNames) {
    EXPECT_EQ(qb::store::validateHost(GetParam().host), GetParam().valid) << "host: " << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostForm,
    ::testing::Values(HostCase{"192.168.1.50", true}, HostCase{"10.0.0.1", true}, HostCase{"010.000.000.001", true},
                      HostCase{"255.255.255.255", true}, HostCase{"256.1.1.1", false}, HostCase{"1.2.3.4444", false},
                      HostCase{"1.2.3", true}, HostCase{"1.2.3.4.5", true}, HostCase{"reader", true},
                      HostCase{"my-reader.local", true}, HostCase{std::string(63, 'a'), true},
                      HostCase{std::string(64, 'a'), false}, HostCase{"-reader", false}, HostCase{"reader-", false},
                      HostCase{"reader.local.", false}, HostCase{".reader", false}, HostCase{"a..b", false},
                      HostCase{"my_reader", false}, HostCase{"r\xC3\xA9" "ader", false}, HostCase{"", false},
                      HostCase{"99999999999999999999.1.1.1", false},
                      HostCase{std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                   std::string(61, 'd'),
                               true},
                      HostCase{std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                   std::string(62, 'd'),
                               false}));

TEST(HostFormThreads, ManyThreadsValidateAtOnce) {
    std::vector<std::thread> threads;
    // Atomic because eight threads may count up at the same time. The threads hold it by
    // reference, so they are joined before it is read and before it goes out of scope.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (!qb::store::validateHost("my-reader.local")) ++wrong;
                if (qb::store::validateHost("256.0.0.1")) ++wrong;
                if (!qb::store::validateDeviceProfile(good()).empty()) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

/*
 * Checks a device profile and turns each problem into a sentence for the user.
 * validateDeviceProfile tests name, host, port and target folder independently, so one call can
 * report several problems, while hostMessage stops at the first one it finds. The transport method
 * decides which host rules apply. validateHost judges the syntax alone and looks nothing up on the
 * network.
 */
#include "store/device_validation.h"

#include <cctype>
// libstdc++'s regex compiler trips a false maybe-uninitialized warning in GCC 12.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "core/helpers.h"

namespace qb::store {

namespace {


// "^[a-zA-Z][a-zA-Z0-9+.-]*://" as a loop: the host may be any length, and the regex engine
// recurses once per character.
bool startsWithScheme(const std::string& s) {
    if (s.empty() || !isAsciiLetter(s[0])) return false;
    std::size_t i = 1;
    while (i < s.size() && (isAsciiAlnum(s[i]) || s[i] == '+' || s[i] == '.' ||
                            s[i] == '-'))
        ++i;
    return s.compare(i, 3, "://") == 0;
}

const std::regex& ipv4Pattern() {
    static const std::regex re("^\\d+(\\.\\d+){3}$", std::regex::ECMAScript);
    return re;
}

// A label has 1 to 63 characters, a first, up to 61 in the middle and a last, and a hyphen can
// stand only in the middle.
const std::regex& labelPattern() {
    static const std::regex re("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$", std::regex::ECMAScript);
    return re;
}

bool holdsSpace(const std::string& s) {
    // std::isspace is undefined for negative values other than EOF, which a plain char can give
    // for non-ASCII bytes.
    for (unsigned char c : s)
        if (std::isspace(c)) return true;
    return false;
}

bool usesNetworkHost(TransportMethod m) {
    return m == TransportMethod::webdav || m == TransportMethod::crosspointHttp ||
           m == TransportMethod::crosspointWs;
}

// The first host message that applies, or an empty string.
std::string hostMessage(const DeviceProfile& p) {
    const std::string host = trim(p.host);
    // With the folder method the host field holds a path, so the host name rules below must not
    // see it.
    if (p.method == TransportMethod::folder)
        return host.empty() ? std::string("Enter the folder of the reader drive (for example ") + kReaderDriveExample +
                                  ") in the host field."
                            : "";

    bool rulesApply = false;
    if (usesNetworkHost(p.method)) {
        if (host.empty()) return "Enter the device host name or IP address.";
        rulesApply = true;
    } else if (p.method == TransportMethod::ble) {
        // With ble the host may stay empty, but one that is given must pass the same rules.
        rulesApply = !host.empty();
    }
    if (!rulesApply) return "";

    // validateHost would refuse a scheme or a space as well; testing for them first gives the user
    // the more exact message.
    if (startsWithScheme(host))
        return "Remove the scheme (http://) from the host. Enter only the name or the IP address.";
    if (holdsSpace(host)) return "The host must not contain spaces.";
    if (!validateHost(host))
        return std::string("The host must be a host name (") + kReaderMdnsHost +
               ") or an IPv4 address (192.168.1.50).";
    return "";
}

}  // namespace

bool validateHost(const std::string& host) {
    // The length limit comes before the regexes, whose recursion grows with the text.
    if (host.empty() || host.size() > 253) return false;
    if (std::regex_match(host, ipv4Pattern())) {
        for (const auto& part : splitAt(host, '.')) {
            // With at most three digits left, std::stoi cannot overflow.
            if (part.size() > 3) return false;
            if (std::stoi(part) > 255) return false;
        }
        return true;
    }
    for (const auto& label : splitAt(host, '.'))
        if (!std::regex_match(label, labelPattern())) return false;
    return true;
}

std::vector<std::string> validateDeviceProfile(const DeviceProfile& profile) {
    std::vector<std::string> messages;
    if (trim(profile.name).empty()) messages.emplace_back("Enter a name for the device.");
    if (auto host = hostMessage(profile); !host.empty()) messages.push_back(std::move(host));
    if (profile.port < 1 || profile.port > 65535)
        messages.emplace_back("The port must be a whole number from 1 to 65535.");
    // The folder is tested untrimmed, so a leading space fails; upsertDevice trims it beforehand.
    if (profile.targetFolder.empty() || profile.targetFolder[0] != '/')
        messages.emplace_back("The target folder must start with \"/\".");
    return messages;
}

}  // namespace qb::store

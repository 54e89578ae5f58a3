/*
 * Derives a site's possible names from its address by splitting the host into dot-separated
 * labels. It measures the registry suffix from the right, takes the label before it as the name,
 * and steps one label left on shared hosts. The results run from the bare name to the full host,
 * without repeats.
 */
#include "extract/metadata/address_site_names.h"

#include <algorithm>
#include <string_view>

#include "extract/fetch/url.h"

namespace qb::extract::detail {

namespace {

// Second-level labels under which a country's domains are registered (co.jp, com.au, ac.uk).
constexpr std::string_view kRegistrySecondLevels[] = {
    "ac", "ad", "asso", "co", "com", "ed", "edu", "go", "gob", "gouv", "gov", "govt", "gr",
    "lg", "ltd", "mil", "ne", "net", "nic", "nom", "or", "org", "plc", "sch",
};

// Hosts under which every site has its own name (siliconexposed.blogspot.com).
constexpr std::string_view kSharedHosts[] = {
    "blogspot", "github", "gitlab", "hatenablog", "livejournal", "substack", "tumblr", "typepad", "wordpress",
};

template <std::size_t N>
bool among(const std::string_view (&list)[N], std::string_view label) {
    return std::find(std::begin(list), std::end(list), label) != std::end(list);
}

// Keeps empty labels: "a..b" gives "a", "", "b", which lets the caller reject such a host.
std::vector<std::string> labelsOf(const std::string& host) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    for (std::size_t dot = host.find('.'); ; dot = host.find('.', start)) {
        labels.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return labels;
}

// An opening bracket marks an IPv6 literal; digits and dots alone count as IPv4.
bool isAddressLiteral(const std::string& host) {
    return host.empty() || host.front() == '[' ||
           std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string joined(const std::vector<std::string>& labels, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < labels.size(); ++i) out += (i > from ? "." : "") + labels[i];
    return out;
}

}  // namespace

std::vector<std::string> addressSiteNames(const std::string& url) {
    std::string host = siteHost(url);
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (isAddressLiteral(host)) return {};
    const std::vector<std::string> labels = labelsOf(host);
    if (std::any_of(labels.begin(), labels.end(), [](const std::string& l) { return l.empty(); })) return {};

    std::size_t suffix = 1;
    const std::size_t n = labels.size();
    if (n >= 3 && labels[n - 1].size() == 2 && among(kRegistrySecondLevels, labels[n - 2])) suffix = 2;
    std::vector<std::string> names;
    if (n > suffix) {
        std::size_t name = n - suffix - 1;
        if (name > 0 && among(kSharedHosts, labels[name]) && labels[name - 1] != "www") --name;
        names.push_back(labels[name]);
        names.push_back(joined(labels, name));
    }
    // A single-label host such as "localhost" skips the block above and yields only itself.
    names.push_back(host);
    std::vector<std::string> distinct;
    for (std::string& name : names) {
        if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) distinct.push_back(std::move(name));
    }
    return distinct;
}

}  // namespace qb::extract::detail

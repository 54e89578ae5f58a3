#pragma once
// The names by which a page's address names its site.
#include <string>
#include <vector>

namespace qb::extract::detail {

// The name of the registered domain ("asahi" of www.asahi.com, "sanwa" of www.sanwa.co.jp,
// "siliconexposed" of siliconexposed.blogspot.com), that domain ("pastebin.com") and the host
// without "www."; each once. None for an address without a host name (an IP address, a
// relative address).
std::vector<std::string> addressSiteNames(const std::string& url);

}  // namespace qb::extract::detail

/*
 * Keeps one map from a language and title to the title it leads to. Storing normalises both
 * titles, but looking up takes the title as given, so callers must normalise it first.
 */
#include "spider/redirects.h"

#include "spider/titles.h"

#include <map>
#include <mutex>

namespace qb::spider {
namespace {

struct RedirectMemory {
    std::mutex mutex;
    std::map<std::string, std::string> map;  // lang + "|" + source title -> target title
};

RedirectMemory& redirectMemory() {
    // Built on the first call, which the language makes thread-safe, so both functions share one
    // map and mutex.
    static RedirectMemory memory;
    return memory;
}

}  // namespace

void rememberRedirect(const std::string& lang, const std::string& from, const std::string& to) {
    const std::string f = normalizeTitle(from);
    const std::string t = normalizeTitle(to);
    if (f.empty() || t.empty() || f == t) return;
    RedirectMemory& memory = redirectMemory();
    std::lock_guard<std::mutex> lock(memory.mutex);
    // A later target replaces an earlier one.
    memory.map[lang + "|" + f] = t;
}

std::string lookupRedirect(const std::string& lang, const std::string& title) {
    RedirectMemory& memory = redirectMemory();
    std::lock_guard<std::mutex> lock(memory.mutex);
    auto it = memory.map.find(lang + "|" + title);
    return it == memory.map.end() ? title : it->second;
}

}  // namespace qb::spider

/*
 * Lays the given names over a copy of this process's variables and builds the envp array from the
 * result.
 */
#include "support/child_environment.h"

#include <unistd.h>

namespace qbtest {

ChildEnvironment::ChildEnvironment(const std::map<std::string, std::string>& over) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : over) merged[name] = value;
    for (const auto& [name, value] : merged) entries_.push_back(name + "=" + value);
    // Pointers are taken only once entries_ is complete, because its growth could move the strings
    // and leave them dangling.
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

}  // namespace qbtest

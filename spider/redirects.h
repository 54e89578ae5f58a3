#pragma once
#include <string>

namespace qb::spider {

// The process-wide redirect memory, shared by every pack of the run and guarded by its
// own mutex: remembers that a title of a language edition leads to another one. Nothing
// is stored when either title normalises to "" or both are equal.
void rememberRedirect(const std::string& lang, const std::string& from, const std::string& to);

// The remembered target of a normalised title (one step, chains are not followed), else
// the title itself.
std::string lookupRedirect(const std::string& lang, const std::string& title);

}  // namespace qb::spider

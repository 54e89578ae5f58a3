#pragma once
// Tests of what an ordinary user may not do: the suite runs as root, whom no permission stops.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qbtest {

// Which ordinary user, when this process is root: nobody, or a user of its own that no account
// and no other test runs as, for a limit that counts all the processes of a user.
enum class Ordinary { nobody, alone };

// Hands the path (a link itself, not its target) to the ordinary user: nobody (or one alone)
// when this process is root, else this process's own user.
void giveToOrdinaryUser(const std::filesystem::path& path, Ordinary who = Ordinary::nobody);

// Runs body in a forked child as the ordinary user and returns its text (empty when every
// check held), or a text saying how the child ended when it did not return.
std::string runAsOrdinaryUser(const std::function<std::string()>& body);

// The command line that runs the program as the ordinary user (through setpriv when root).
std::vector<std::string> asOrdinaryUser(const std::vector<std::string>& command, Ordinary who = Ordinary::nobody);

}  // namespace qbtest

#pragma once
// Tests of what an ordinary user may not do: the suite runs as root, whom no permission stops.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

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
// setpriv starts a program that the user cannot reach too, but what that program starts in turn
// fails: run a copy the user can reach (OrdinaryUserProgram).
std::vector<std::string> asOrdinaryUser(const std::vector<std::string>& command, Ordinary who = Ordinary::nobody);

// A temporary folder that the ordinary user can enter: the system's one (TMPDIR) when the user
// can reach it, else /tmp. A test folder under it that the user works in is given to the user.
std::filesystem::path ordinaryUserTempBase();

// The built program copied into a folder of its own that the ordinary user can enter: the
// checkout, and the build in it, may lie in a folder that only root can enter (a clone in /root).
class OrdinaryUserProgram {
public:
    OrdinaryUserProgram();

    const std::filesystem::path& path() const { return program_; }
    // The command line that runs the copy with the arguments as the ordinary user.
    std::vector<std::string> command(const std::vector<std::string>& args, Ordinary who = Ordinary::nobody) const;

private:
    TempDir dir_;
    std::filesystem::path program_;
};

}  // namespace qbtest

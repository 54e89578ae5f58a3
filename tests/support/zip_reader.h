#pragma once
#include <string>
#include <vector>

namespace qbtest {

struct ZipMember {
    std::string name;
    int method = -1;  // 0 stored, 8 deflated
    std::string data;
};

// The members of an in-memory archive in central-directory order (read with libzip);
// throws std::runtime_error when the archive cannot be read.
std::vector<ZipMember> readZip(const std::string& archive);
// The data of the named member; throws when it is absent.
std::string zipMember(const std::string& archive, const std::string& name);
// The member names in order.
std::vector<std::string> zipNames(const std::string& archive);

}  // namespace qbtest

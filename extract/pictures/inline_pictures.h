#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/article.h"
#include "extract/pictures/picture_spool.h"

namespace qb::extract {

// The data: addresses of pages' pictures, kept out of the pages while their book is made: each
// distinct address waits once in a file without a name (a PictureSpool), and the pages name it
// meanwhile by a short stand-in, so that the pages and every list of their pictures stay small.
// Only img sources that start with "data:" (any letter case) are taken out. Used by several
// threads at once.
class InlinePictures {
public:
    // Throws std::system_error when no file can be made.
    InlinePictures();
    InlinePictures(const InlinePictures&) = delete;
    InlinePictures& operator=(const InlinePictures&) = delete;

    // The stand-in of the address, the same for the same address; the address itself when it cannot
    // be kept on disk.
    std::string standIn(const std::string& address);
    bool isStandIn(const std::string& source) const;
    // The address the stand-in names; empty when the source is no stand-in of these pictures, or its
    // address cannot be read back.
    std::string address(const std::string& source) const;
    // The address of a stand-in, any other source as it is.
    std::string original(const std::string& source) const;

    // Replaces the data: sources of the body's img elements by their stand-ins; false (the body
    // untouched) when it has none.
    bool takeOut(std::string& bodyHtml);
    // The same for the article's body and its image list.
    void takeOut(qb::Article& article);
    // Puts the addresses back where takeOut left stand-ins.
    bool putBack(std::string& bodyHtml) const;
    void putBack(qb::Article& article) const;

    std::size_t count() const;

private:
    PictureSpool addresses_;  // by stand-in
    const std::string prefix_;
    mutable std::mutex lock_;
    std::unordered_multimap<std::size_t, std::string> byHash_;  // stand-ins by the hash of their address
};

}  // namespace qb::extract

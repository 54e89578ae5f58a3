#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The form in which a parse worker hands back its tree: the nodes in document order, one record
// each, an element's children between its record and a close record. The program builds libxml2
// nodes from it in one pass without recursion and without parsing markup again; it trusts none of
// it: a record it cannot take makes the whole tree refused.
namespace qb::extract::detail {

enum class TreeRecord : char {
    doctype = 'D',  // name, public id, system id
    element = 'E',  // name, attribute count, then each attribute's name and value
    text = 'T',     // text
    comment = 'M',  // text
    close = 'C',    // ends the innermost open element
};

// Appends records; every string goes as a 32-bit length and its bytes.
class TreeWriter {
public:
    explicit TreeWriter(std::string& out) : out_(out) {}

    void doctype(std::string_view name, std::string_view publicId, std::string_view systemId) {
        record(TreeRecord::doctype);
        piece(name);
        piece(publicId);
        piece(systemId);
    }
    void element(std::string_view name, std::uint32_t attributes) {
        record(TreeRecord::element);
        piece(name);
        number(attributes);
    }
    // One attribute of the element just written; as many as it said.
    void attribute(std::string_view name, std::string_view value) {
        piece(name);
        piece(value);
    }
    void text(std::string_view text) {
        record(TreeRecord::text);
        piece(text);
    }
    void comment(std::string_view text) {
        record(TreeRecord::comment);
        piece(text);
    }
    void close() { record(TreeRecord::close); }

private:
    void record(TreeRecord r) { out_.push_back(static_cast<char>(r)); }
    void number(std::uint32_t n) {
        char bytes[sizeof n];
        std::memcpy(bytes, &n, sizeof n);
        out_.append(bytes, sizeof n);
    }
    void piece(std::string_view s) {
        number(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
    }

    std::string& out_;
};

}  // namespace qb::extract::detail

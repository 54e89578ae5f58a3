/*
 * Turns the JSON text of a file list into one callback per object of the top-level array, without
 * building the document. The parser's events pass through a small state machine that tracks the
 * nesting depth and the member last named, and fills a single reused entry. The closing brace of
 * an entry delivers it. A callback that returns false ends the deliveries but not the parsing, so
 * the final verdict still covers the whole text.
 */
#include "net/reader_file_list.h"

#include "net/device_text.h"

namespace qb::net::detail {

namespace {

using json = nlohmann::json;

// The events of the JSON library's one-pass reader, turned into entries. Depth 1 is the
// top-level array, depth 2 its members, and an entry's member values start at depth 2.
class FileListReader {
public:
    explicit FileListReader(const std::function<bool(const ListedFile&)>& onEntry) : onEntry_(onEntry) {}

    bool null() { return value(json()); }
    bool boolean(bool v) { return value(json(v)); }
    bool number_integer(json::number_integer_t v) { return value(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return value(json(v)); }
    // Text matters only as a name; for another member it goes on as a null value, which is enough
    // to mark it as neither a flag nor a number.
    bool string(json::string_t& v) {
        if (inEntry() && member_ == Member::name) {
            entry_.name = std::move(v);
            entry_.hasName = true;
            entry_.nameNotText = false;
            return true;
        }
        return value(json());
    }
    bool binary(json::binary_t&) { return value(json()); }

    bool start_object(std::size_t) { return open(true); }
    bool key(json::string_t& k) {
        if (inEntry()) member_ = k == "name" ? Member::name
                                 : k == "isDirectory" ? Member::isDirectory
                                 : k == "size" ? Member::size
                                                       : Member::other;
        return true;
    }
    bool end_object() {
        // Checked before the depth drops: an entry closes at depth 2, while an object nested in it
        // closes at depth 3 and is not delivered.
        if (inEntry() && delivering_) delivering_ = onEntry_(entry_);
        --depth_;
        return true;
    }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool topIsArray() const { return topIsArray_; }

private:
    enum class Member { other, name, isDirectory, size };

    // A container starts: one level deeper, refused beyond the depth limit. A container
    // as an entry's member value counts as a value of the wrong kind.
    bool open(bool object) {
        if (depth_ >= kMaxDeviceJsonDepth) return false;
        // Must come before the depth grows, while inEntry() still sees the entry. For
        // [{"name":[1]}] the inner array marks the name as not text, and the 1 at depth 3 is then
        // ignored.
        if (inEntry()) (void)value(json(json::value_t::discarded));
        ++depth_;
        if (depth_ == 1) topIsArray_ = !object;
        if (depth_ == 2 && topIsArray_) {
            entryIsObject_ = object;
            entry_ = ListedFile{};
            member_ = Member::other;
        }
        return true;
    }
    // Inside an object that is a member of the top-level array, outside its member values.
    bool inEntry() const { return depth_ == 2 && topIsArray_ && entryIsObject_; }

    // A repeated member overwrites the earlier one, so the last wins: {"name":"a","name":5} ends
    // with an empty name, hasName false and nameNotText true.
    bool value(const json& v) {
        if (!inEntry()) return true;
        switch (member_) {
            case Member::name:
                entry_.name.clear();
                entry_.hasName = false;
                entry_.nameNotText = true;
                break;
            case Member::isDirectory:
                entry_.isDirectory = v.is_boolean() && v.get<bool>();
                entry_.directoryNotFlag = !v.is_boolean();
                break;
            case Member::size:
                entry_.size = v.is_number() ? v : json();
                break;
            case Member::other:
                break;
        }
        return true;
    }

    const std::function<bool(const ListedFile&)>& onEntry_;
    int depth_ = 0;
    bool topIsArray_ = false;
    bool entryIsObject_ = false;
    bool delivering_ = true;
    Member member_ = Member::other;
    ListedFile entry_;
};

}  // namespace

FileListShape readFileList(std::string_view text, const std::function<bool(const ListedFile&)>& onEntry) {
    FileListReader reader(onEntry);
    // A refusal by open() for too much depth ends the parse just as a syntax error does, so both
    // come out as notJson. A lone value such as 5 opens no container and gives notArray.
    if (!json::sax_parse(text.data(), text.data() + text.size(), &reader)) return FileListShape::notJson;
    return reader.topIsArray() ? FileListShape::array : FileListShape::notArray;
}

NetError fileListNotUnderstood(const std::string& what) {
    return NetError(kDevice, "The device's reply was not understood: its file list has " + what + ".");
}

}  // namespace qb::net::detail

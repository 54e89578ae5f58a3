#pragma once
// The details column's date box: the stored date shown as the books write it (YYYY-MM-DD), and
// what a typed date stores.
#include <string>

namespace qb::app {

// The text the box shows for a stored date: its leading YYYY-MM-DD when it has one (a UTC stamp
// shows its UTC day, as the books write it), else the stored text as it is.
std::string dateBoxText(const std::string& publishedAt);

// What a date box's text stores, given the stored date.
struct DateBoxValue {
    std::string publishedAt;  // the date to store
    bool understood = true;   // false: the text is not a date, and no date is stored for it
};

// A text the stored date shows as keeps the stored date as it is (time of day and all); an
// empty text stores none; any other date the page reader knows (YYYY-MM-DD above all) is stored
// as its UTC stamp, "YYYY-MM-DDT00:00:00.000Z" for a bare day.
DateBoxValue publishedFromDateBox(const std::string& text, const std::string& stored);

}  // namespace qb::app

/*
 * Makes an HTML article around a list of picture sources, and reads the number of loaded pictures
 * back from a program's printed output.
 */
#include "support/picture_pages.h"

#include <cstdlib>

namespace qbtest {

std::string picturePage(const std::vector<std::string>& sources) {
    std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Pictures</title></head>"
                       "<body><article><h1>Pictures</h1>";
    for (int i = 0; i < 6; ++i)
        page += "<p>The harbour wakes before the town: nets are mended, boats are painted and gulls argue over the "
                "quay while the tide turns.</p>";
    // A source goes into the attribute unescaped, so it must not hold a double quote.
    for (const std::string& src : sources) page += "<p>A picture.</p><img src=\"" + src + "\" alt=\"Picture\">";
    return page + "</article></body></html>";
}

int imagesLoaded(const std::string& out) {
    const std::string mark = "Images loaded: ";
    const auto at = out.find(mark);
    // atoi stops at the first character after the digits: "Images loaded: 3 of 5" gives 3.
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + mark.size());
}

}  // namespace qbtest

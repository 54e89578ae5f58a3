/*
 * Reads a number with strtod_l under a "C" locale, so a decimal comma in the process locale
 * changes nothing.
 */
#include "extract/text/c_number.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace qb::extract::detail {

double parseCDouble(const std::string& text, std::size_t& consumed) {
    // Made once, on the first call, and kept for later ones; static initialisation is thread-safe.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = cLocale != static_cast<locale_t>(nullptr) ? strtod_l(begin, &end, cLocale)
                                                                    : std::strtod(begin, &end);
    consumed = static_cast<std::size_t>(end - begin);
    return value;
}

}  // namespace qb::extract::detail

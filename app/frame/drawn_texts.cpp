/*
 * Turns the list of drawn texts into one JSON array in list order, with boxJson giving each
 * rectangle the same four-number form.
 */
#include "app/frame/drawn_texts.h"

#include <nlohmann/json.hpp>

namespace qb::app {

namespace {

nlohmann::json boxJson(const TextBox& b) { return nlohmann::json::array({b.x0, b.y0, b.x1, b.y1}); }

}  // namespace

std::string drawnTextsJson(const std::vector<DrawnText>& texts) {
    nlohmann::json doc = nlohmann::json::array();
    for (const DrawnText& t : texts) {
        doc.push_back({{"window", t.window},
                       {"text", t.text},
                       {"rect", boxJson(t.rect)},
                       {"room", boxJson(t.room)},
                       {"visible", boxJson(t.visible)},
                       {"missing", t.missing},
                       {"kind", t.drawn ? "drawn" : "label"}});
    }
    // The default handler would throw on bytes that are not UTF-8; replace writes U+FFFD in their
    // place.
    return doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qb::app

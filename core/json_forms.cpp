/*
 * Converts articles, transfer records and pack limits to and from JSON, tolerating odd content on
 * the way in. The readers fetch members through jsonMember, mostly by way of the typed jsonGet
 * overloads, where the type of the default picks the overload and so the accepted kinds. Enum
 * values travel as names, and an unknown name falls back to a fixed value. Nothing but the key
 * strings ties a writer to its reader, so a key must change in both.
 */
#include "core/json_forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qb {

// Returns a reference, either into `object` or to one shared static null, so nothing is copied.
// The result must not be used after `object` is gone or changed.
const nlohmann::json& jsonMember(const nlohmann::json& object, const char* key) {
    static const nlohmann::json none;
    if (!object.is_object() || key == nullptr) return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

}  // namespace qb

namespace qb::net::detail {

namespace {

// The member, or no pointer when it is missing or null.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const nlohmann::json& m = jsonMember(object, key);
    return m.is_null() ? nullptr : &m;
}

}  // namespace

// An empty string is a present value: it is returned as it is and does not give way to the
// default.
std::string jsonGet(const nlohmann::json& object, const char* key, const std::string& def) {
    const auto* m = member(object, key);
    if (m == nullptr || !m->is_string()) return def;
    return m->get_ref<const std::string&>();
}

// Without this overload a literal default would pick the bool reader, because pointer to bool is a
// built-in conversion and beats the one to std::string. Wrapping the default in std::string also
// keeps this call from choosing itself again. A null default reads as empty text.
std::string jsonGet(const nlohmann::json& object, const char* key, const char* def) {
    return jsonGet(object, key, std::string(def == nullptr ? "" : def));
}

// Strict on kind: 1, 0 and "true" all give the default.
bool jsonGet(const nlohmann::json& object, const char* key, bool def) {
    const auto* m = member(object, key);
    if (m == nullptr || !m->is_boolean()) return def;
    return m->get<bool>();
}

double jsonGet(const nlohmann::json& object, const char* key, double def) {
    const auto* m = member(object, key);
    if (m == nullptr) return def;
    // The unsigned test comes first because is_number_integer is true for unsigned values as well,
    // and a value above the signed 64-bit range would come out negative if read as signed. The
    // other number readers here keep the same order.
    if (m->is_number_unsigned()) return static_cast<double>(m->get<std::uint64_t>());
    if (m->is_number_integer()) return static_cast<double>(m->get<std::int64_t>());
    if (m->is_number_float()) return m->get<double>();
    return def;
}

// Examples with default 7: 3.9 gives 3, -0.5 gives 0, true gives 1, while 3000000000 and "12" give
// 7.
std::int32_t jsonGet(const nlohmann::json& object, const char* key, std::int32_t def) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const auto* m = member(object, key);
    if (m == nullptr) return def;
    if (m->is_boolean()) return m->get<bool>() ? 1 : 0;
    // A number the int cannot hold takes the default rather than a wrapped value.
    if (m->is_number_unsigned()) {
        const std::uint64_t v = m->get<std::uint64_t>();
        return v <= static_cast<std::uint64_t>(kMax) ? static_cast<std::int32_t>(v) : def;
    }
    if (m->is_number_integer()) {
        const std::int64_t v = m->get<std::int64_t>();
        return v >= kMin && v <= kMax ? static_cast<std::int32_t>(v) : def;
    }
    if (m->is_number_float()) {
        // The bounds lie one beyond the int range because the cut comes afterwards: 2147483647.9
        // still becomes 2147483647 and -2147483648.5 becomes -2147483648. Casting a double outside
        // them would be undefined behaviour.
        const double d = m->get<double>();
        // Truncation is exact inside this open interval; NaN fails both tests.
        if (d > -2147483649.0 && d < 2147483648.0) return static_cast<std::int32_t>(d);
        return def;
    }
    return def;
}

// With `wrap`, -1 becomes 18446744073709551615; with `zero` it becomes 0. Strings, booleans and
// null count as 0 in both modes.
std::uint64_t jsonSize(const nlohmann::json& value, NegativeSize negative) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        if (v >= 0) return static_cast<std::uint64_t>(v);
        return negative == NegativeSize::wrap ? static_cast<std::uint64_t>(v) : 0;
    }
    if (!value.is_number_float()) return 0;
    // Cutting first turns -0.5 into negative zero, which is not below 0 and so reads as 0 even in
    // wrap mode.
    const double d = std::trunc(value.get<double>());
    if (d < 0) {
        if (negative == NegativeSize::zero) return 0;
        // A negative double may not be cast straight to an unsigned type, so it passes through a
        // signed one. The limit sits just inside the signed 64-bit minimum; anything at or below
        // it gives 0.
        return d > -9.2e18 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(d)) : 0;
    }
    if (!(d >= 0)) return 0;  // NaN
    // The limit is 2 to the 64th, which a double holds exactly, unlike the largest count itself.
    // Values from there on, infinity included, saturate.
    return d < 18446744073709551616.0 ? static_cast<std::uint64_t>(d) : std::numeric_limits<std::uint64_t>::max();
}

}  // namespace qb::net::detail

namespace qb {

using net::detail::jsonGet;
using nlohmann::json;

namespace {

// The kinds inputKindFromKey can find. One missing here would be written under its name but read
// back as html.
constexpr std::array<InputKind, 6> kInputKinds = {InputKind::url,      InputKind::wikipedia,
                                                  InputKind::html,     InputKind::text,
                                                  InputKind::markdown, InputKind::bookmarklet};

// Searches by the names the writer uses, so each spelling lives in inputKindName alone.
InputKind inputKindFromKey(const std::string& key) {
    for (InputKind kind : kInputKinds) {
        if (key == inputKindName(kind)) return kind;
    }
    return InputKind::html;
}

// A member as an unsigned 64-bit count: fractions cut toward zero; a negative number, one past
// the unsigned range and any other kind give the default.
std::uint64_t readUnsigned64(const json& object, const char* key, std::uint64_t def) {
    const json& m = jsonMember(object, key);
    if (m.is_number_unsigned()) return m.get<std::uint64_t>();
    if (m.is_number_integer()) {
        const std::int64_t v = m.get<std::int64_t>();
        return v >= 0 ? static_cast<std::uint64_t>(v) : def;
    }
    if (m.is_number_float()) {
        // -0.9 is cut to 0 and accepted, while -1.0 gives the default. NaN fails both comparisons
        // and gives it too.
        const double d = m.get<double>();
        if (d > -1.0 && d < 18446744073709551616.0) return static_cast<std::uint64_t>(d);
    }
    return def;
}

// The array member `key`, or null when the value is not an object or the member is not an array.
const json* arrayMember(const json& object, const char* key) {
    const json& m = jsonMember(object, key);
    return m.is_array() ? &m : nullptr;
}

// The default replaces an unusable number before clamping. With default 20 and range 1 to 500,
// 9999 gives 500 but 3000000000 gives 20, since it does not fit the int. std::clamp needs `lo` not
// above `hi`.
std::int32_t readClamped(const json& object, const char* key, std::int32_t def, std::int32_t lo,
                         std::int32_t hi) {
    return std::clamp(jsonGet(object, key, def), lo, hi);
}

}  // namespace

// An array that is present but empty, or holds no strings, gives an empty list and not the
// fallback.
std::vector<std::string> readStringArray(const json& object, const std::string& key,
                                         std::vector<std::string> fallback) {
    const json* items = arrayMember(object, key.c_str());
    if (items == nullptr) return fallback;
    std::vector<std::string> out;
    for (const auto& item : *items) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// The direction is assigned just for exactly "rtl" or "ltr"; any other text leaves it as a new
// Article has it.
Article articleFromJson(const json& value) {
    Article a;
    a.id = jsonGet(value, "id", "");
    a.title = jsonGet(value, "title", "");
    a.author = jsonGet(value, "author", "");
    a.publishedAt = jsonGet(value, "publishedAt", "");
    a.capturedAt = jsonGet(value, "capturedAt", "");
    a.sourceUrl = jsonGet(value, "sourceUrl", "");
    a.siteName = jsonGet(value, "siteName", "");
    a.excerpt = jsonGet(value, "excerpt", "");
    a.bodyHtml = jsonGet(value, "bodyHtml", "");
    a.language = jsonGet(value, "language", "en");
    // Entries stored before the field existed have none: the language decides.
    if (const std::string d = jsonGet(value, "direction", ""); d == "rtl" || d == "ltr") a.direction = d;
    a.tags = readStringArray(value, "tags", {});
    if (const json* toc = arrayMember(value, "toc")) {
        a.toc.reserve(toc->size());
        // An item that is not an object still adds an entry, with empty texts and level 1, so the
        // list keeps the length of the array. Images below follow the same rule.
        for (const auto& item : *toc) {
            TocEntry e;
            e.id = jsonGet(item, "id", "");
            e.level = jsonGet(item, "level", std::int32_t{1});
            e.text = jsonGet(item, "text", "");
            a.toc.push_back(std::move(e));
        }
    }
    if (const json* images = arrayMember(value, "images")) {
        a.images.reserve(images->size());
        for (const auto& item : *images) {
            ArticleImage img;
            img.src = jsonGet(item, "src", "");
            img.alt = jsonGet(item, "alt", "");
            a.images.push_back(std::move(img));
        }
    }
    a.wordCount = jsonGet(value, "wordCount", std::int32_t{0});
    // A missing kind and an unknown one both end as html.
    a.inputKind = inputKindFromKey(jsonGet(value, "inputKind", "html"));
    return a;
}

json articleToJson(const Article& a) {
    json toc = json::array();
    for (const auto& e : a.toc) {
        // nlohmann::json reads a braced list of pairs that each start with a string as an object,
        // not as an array of arrays.
        toc.push_back(json{{"id", e.id}, {"level", e.level}, {"text", e.text}});
    }
    json images = json::array();
    for (const auto& img : a.images) {
        images.push_back(json{{"alt", img.alt}, {"src", img.src}});
    }
    json tags = json::array();
    for (const auto& t : a.tags) tags.push_back(t);

    json out = json::object();
    out["author"] = a.author;
    out["bodyHtml"] = a.bodyHtml;
    out["capturedAt"] = a.capturedAt;
    out["excerpt"] = a.excerpt;
    out["id"] = a.id;
    out["images"] = std::move(images);
    out["inputKind"] = inputKindName(a.inputKind);
    out["language"] = a.language;
    // An empty direction is left out, which the reader takes like an entry from before the field
    // existed. The place of this line does not matter, as nlohmann::json keeps object keys sorted.
    if (!a.direction.empty()) out["direction"] = a.direction;
    out["publishedAt"] = a.publishedAt;
    out["siteName"] = a.siteName;
    out["sourceUrl"] = a.sourceUrl;
    out["tags"] = std::move(tags);
    out["title"] = a.title;
    out["toc"] = std::move(toc);
    out["wordCount"] = a.wordCount;
    return out;
}

TransferRecord transferFromJson(const json& value) {
    TransferRecord r;
    r.id = jsonGet(value, "id", "");
    r.articleId = jsonGet(value, "articleId", "");
    r.deviceId = jsonGet(value, "deviceId", "");
    r.deviceName = jsonGet(value, "deviceName", "");
    r.fileName = jsonGet(value, "fileName", "");
    r.error = jsonGet(value, "error", "");
    r.at = jsonGet(value, "at", "");
    // A missing or unknown method reads as webdav and a format as epub, so such a record still
    // loads instead of being dropped.
    r.method = parseTransportMethod(jsonGet(value, "method", "")).value_or(TransportMethod::webdav);
    r.format = parseOutputFormat(jsonGet(value, "format", "")).value_or(OutputFormat::epub);
    // Negative or too large counts become 0 here, unlike in jsonSize, which can wrap or saturate
    // them.
    r.bytes = readUnsigned64(value, "bytes", 0);
    // A record without a boolean flag counts as failed.
    r.ok = jsonGet(value, "ok", false);
    return r;
}

// The enum names written here must be ones the parse functions in transferFromJson accept, or the
// value comes back as the default there.
json transferToJson(const TransferRecord& r) {
    json out = json::object();
    out["articleId"] = r.articleId;
    out["at"] = r.at;
    out["bytes"] = r.bytes;
    out["deviceId"] = r.deviceId;
    out["deviceName"] = r.deviceName;
    out["error"] = r.error;
    out["fileName"] = r.fileName;
    out["format"] = outputFormatName(r.format);
    out["id"] = r.id;
    out["method"] = transportMethodName(r.method);
    out["ok"] = r.ok;
    return out;
}

// Each call gives default, lowest and highest value: a missing depth reads as 1, a depth of 5 as 2
// and one of -3 as 0.
PackLimits packLimitsFromJson(const json& value) {
    PackLimits l;
    l.depth = readClamped(value, "depth", 1, 0, 2);
    l.maxArticles = readClamped(value, "maxArticles", 20, 1, 500);
    l.maxImagesPerArticle = readClamped(value, "maxImagesPerArticle", 2, 0, 50);
    l.maxTotalEpubSizeMB = readClamped(value, "maxTotalEpubSizeMB", 25, 1, 500);
    l.requestDelayMs = readClamped(value, "requestDelayMs", 500, 0, 10000);
    l.includeReferences = jsonGet(value, "includeReferences", false);
    l.includeInfobox = jsonGet(value, "includeInfobox", false);
    l.sameDomainOnly = jsonGet(value, "sameDomainOnly", true);
    return l;
}

// Values go out as held: a depth of 7 is stored as 7 and becomes 2 when read again.
json packLimitsToJson(const PackLimits& l) {
    json out = json::object();
    out["depth"] = l.depth;
    out["includeInfobox"] = l.includeInfobox;
    out["includeReferences"] = l.includeReferences;
    out["maxArticles"] = l.maxArticles;
    out["maxImagesPerArticle"] = l.maxImagesPerArticle;
    out["maxTotalEpubSizeMB"] = l.maxTotalEpubSizeMB;
    out["requestDelayMs"] = l.requestDelayMs;
    out["sameDomainOnly"] = l.sameDomainOnly;
    return out;
}

}  // namespace qb

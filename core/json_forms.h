#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/article.h"
#include "core/device.h"
#include "core/pack.h"

namespace qb::net::detail {

// Tolerant member readers: the member `key` of an object when it is present, not null and of an
// accepted kind; otherwise the default. They never throw on content.

// Accepts only a string.
std::string jsonGet(const nlohmann::json& object, const char* key, const std::string& def);
// A string literal default reads text, not a flag.
std::string jsonGet(const nlohmann::json& object, const char* key, const char* def);
// Accepts only a boolean.
bool jsonGet(const nlohmann::json& object, const char* key, bool def);
// Accepts any number.
double jsonGet(const nlohmann::json& object, const char* key, double def);
// Accepts any number or a boolean. A fraction is cut toward zero; a number outside the int
// range gives the default.
std::int32_t jsonGet(const nlohmann::json& object, const char* key, std::int32_t def);

// How a negative number reads as a byte count: as 0, or wrapped as a 64-bit two's complement
// (so that a device's -1 never equals a real size).
enum class NegativeSize { zero, wrap };
// A JSON number as a byte count: a fraction cut toward zero, a number past the range the largest
// count, a negative one as `negative` says; 0 for any other value.
std::uint64_t jsonSize(const nlohmann::json& value, NegativeSize negative);

}  // namespace qb::net::detail

namespace qb {

// The member `key` of an object; a null value when the value is not an object or has no such
// member.
const nlohmann::json& jsonMember(const nlohmann::json& object, const char* key);

// The string items of the array member `key`, other items skipped; the fallback when the value is
// not an object or the member is missing or not an array.
std::vector<std::string> readStringArray(const nlohmann::json& object, const std::string& key,
                                         std::vector<std::string> fallback);

// Readers take any JSON value: whatever is missing or of the wrong kind takes its default, and a
// value that is not an object gives the default record. Writers emit every member.
Article articleFromJson(const nlohmann::json& value);
nlohmann::json articleToJson(const Article& article);

TransferRecord transferFromJson(const nlohmann::json& value);
nlohmann::json transferToJson(const TransferRecord& record);

// Numbers are clamped into their ranges on reading, never on writing.
PackLimits packLimitsFromJson(const nlohmann::json& value);
nlohmann::json packLimitsToJson(const PackLimits& limits);

}  // namespace qb

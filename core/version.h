#pragma once

namespace qb {

// The program's name and version as shown to users and sent as the user agent.
inline constexpr const char* kAppName = "QuillbeamVoduzi";
inline constexpr const char* kAppVersion = "0.1";

}  // namespace qb

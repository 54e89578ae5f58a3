#pragma once
// Example paths shown as hints in empty path boxes.

namespace qb::app {

// An article file on disk.
inline constexpr const char* kArticlePathHint = "/home/USER/article.html";
// The mount point of a reader in USB drive mode.
inline constexpr const char* kReaderDriveHint = "/media/USER/READER";

}  // namespace qb::app

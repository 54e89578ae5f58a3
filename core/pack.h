#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/article.h"

namespace qb {

// What a pack is built from.
enum class PackKind : std::int32_t {
    wikipedia = 0,
    web = 1,
};

// Fetch state of one pack page.
enum class PackPageState : std::int32_t {
    queued = 0,
    fetching = 1,
    done = 2,
    failed = 3,
    skipped = 4,
};

// Phase of a running scan or build.
enum class PackPhase : std::int32_t {
    idle = 0,
    scanning = 1,
    fetching = 2,
    building = 3,
    complete = 4,
    failed = 5,
    cancelled = 6,
};

// Bounds of the crawl and the book. Readers of stored limits clamp into the ranges noted.
struct PackLimits {
    std::int32_t depth = 1;                 // 0 to 2
    std::int32_t maxArticles = 20;          // 1 to 500
    std::int32_t maxImagesPerArticle = 2;   // 0 to 50
    std::int32_t maxTotalEpubSizeMB = 25;   // 1 to 500
    std::int32_t requestDelayMs = 500;      // 0 to 10000
    bool includeReferences = false;
    bool includeInfobox = false;
    bool sameDomainOnly = true;
};

// One page proposed by the scan.
struct PackCandidate {
    std::string key;
    std::string title;
    std::string url;
    std::int32_t depth = 0;
    std::string parentKey;
    std::int32_t linkCount = 0;
    bool selected = false;
    bool disambiguation = false;
    bool redirect = false;
    bool manual = false;
};

// One page of a pack with its fetch state and, once fetched, its article.
struct PackPage {
    PackCandidate candidate;
    PackPageState state = PackPageState::queued;
    std::optional<Article> article;
    std::string error;
    std::string fileName;
    // The article's body as it was fetched, before any rewrite for the book; empty when unknown.
    std::string fetchedBodyHtml;
};

// A link from a pack page to a page outside the pack.
struct ExternalLink {
    std::string key;
    std::string title;
    std::string url;
    std::string fromKey;
};

// A whole pack: root, limits, pages and links that leave it.
struct Pack {
    std::string id;
    PackKind kind = PackKind::wikipedia;
    std::string title;
    std::string author;
    std::string rootKey;
    std::string rootUrl;
    PackLimits limits;
    std::vector<PackPage> pages;
    std::vector<ExternalLink> externalLinks;
    std::string createdAt;
    std::string updatedAt;
};

// A page the scan or the fetch could not use.
struct PageIssue {
    std::string key;
    std::string title;
    std::string reason;
};

// What a running scan or build reports.
struct PackProgress {
    PackPhase phase = PackPhase::idle;
    std::int32_t done = 0;
    std::int32_t total = 0;
    std::string item;
    std::string message;
    std::vector<PageIssue> issues;
};

// "web" for web; "wikipedia" for every other value.
std::string packKindName(PackKind kind);
// "web" or "wikipedia"; empty for any other text.
std::optional<PackKind> parsePackKind(const std::string& key);

// The state's key; "queued" for any value outside 1 to 4.
std::string packPageStateName(PackPageState state);
std::optional<PackPageState> parsePackPageState(const std::string& key);

// The phase's key; "idle" for any value outside 1 to 6.
std::string packPhaseName(PackPhase phase);

// The pictures the pack's book asks for: its fetched pages times its pictures per page.
std::size_t askedPictures(const Pack& pack);

}  // namespace qb

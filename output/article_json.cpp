/*
 * Turns an article into JSON text by filling one ordered object from top to bottom and dumping it
 * at the end. The ordered variant keeps insertion order, so moving a statement here moves the
 * member in the output.
 */
#include "output/article_json.h"

#include <nlohmann/json.hpp>

namespace qb::output {

namespace {

// Leaves the key out altogether instead of writing an empty string, so a reader of the JSON has to
// treat these members as optional.
void putIfNotEmpty(nlohmann::ordered_json& object, const char* key, const std::string& value) {
    if (!value.empty()) object[key] = value;
}

}  // namespace

std::string articleJson(const Article& article) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["id"] = article.id;
    doc["title"] = article.title;
    putIfNotEmpty(doc, "author", article.author);
    putIfNotEmpty(doc, "publishedAt", article.publishedAt);
    doc["capturedAt"] = article.capturedAt;
    putIfNotEmpty(doc, "sourceUrl", article.sourceUrl);
    putIfNotEmpty(doc, "siteName", article.siteName);
    putIfNotEmpty(doc, "excerpt", article.excerpt);
    putIfNotEmpty(doc, "language", article.language);
    // Created before the loop so that an article without tags still gets an empty array; toc and
    // images do the same.
    doc["tags"] = nlohmann::ordered_json::array();
    for (const auto& tag : article.tags) doc["tags"].push_back(tag);
    doc["bodyHtml"] = article.bodyHtml;
    doc["toc"] = nlohmann::ordered_json::array();
    for (const auto& entry : article.toc) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["id"] = entry.id;
        item["level"] = entry.level;
        item["text"] = entry.text;
        doc["toc"].push_back(std::move(item));
    }
    doc["images"] = nlohmann::ordered_json::array();
    for (const auto& image : article.images) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["src"] = image.src;
        putIfNotEmpty(item, "alt", image.alt);
        doc["images"].push_back(std::move(item));
    }
    doc["wordCount"] = article.wordCount;
    doc["inputKind"] = inputKindName(article.inputKind);
    // Non-ASCII characters stay as they are instead of becoming escapes. With the default error
    // handler, one invalid UTF-8 byte would make dump throw.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace qb::output

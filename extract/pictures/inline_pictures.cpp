/*
 * Swaps the data: addresses of pictures for short names, and the names back for the addresses.
 * takeOut has standIn store each address and name it; putBack knows the names by their prefix and
 * loads the addresses again. The prefix holds an identifier made for each object, so names must be
 * put back by the object that gave them out.
 */
#include "extract/pictures/inline_pictures.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include "core/helpers.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

namespace qb::extract {

namespace {

bool isDataAddress(const std::string& source) { return detail::startsWithNoCase(source, "data:"); }

// Whether "data:" stands anywhere in the text, in any letter case.
bool mentionsData(const std::string& text) {
    // Only the text's letters are lowered for the comparison, so this word must stay in lower
    // case.
    static const std::string word = "data:";
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }) != text.end();
}

// Gives each img of the body the source change makes of its own, where it makes one; false (the
// body untouched) when it made none.
bool changeImgSources(std::string& bodyHtml,
                      const std::function<std::optional<std::string>(const std::string&)>& change) {
    const std::unique_ptr<detail::Dom> dom = detail::parseHtmlFragment(bodyHtml);
    bool changed = false;
    for (xmlNode* img : detail::selectAll(dom->body(), "img")) {
        if (!detail::hasAttr(img, "src")) continue;
        if (const std::optional<std::string> source = change(detail::getAttr(img, "src"))) {
            detail::setAttr(img, "src", *source);
            changed = true;
        }
    }
    // Written only after a change, since parsing and serialising can alter markup even where every
    // source stayed the same.
    if (changed) bodyHtml = detail::innerXml(dom->body());
    return changed;
}

}  // namespace

InlinePictures::InlinePictures() : prefix_("quillbeam-inline:" + qb::newUuid() + "/") {}

std::string InlinePictures::standIn(const std::string& address) {
    const std::size_t hash = std::hash<std::string>{}(address);
    const std::lock_guard<std::mutex> hold(lock_);
    // Different addresses can share a hash, so the whole text is compared. An address seen before
    // gets its earlier name.
    const auto [first, last] = byHash_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const auto kept = addresses_.load(it->second);
        if (kept && *kept == address) return it->second;
    }
    // The lock is still held from the search, so two threads cannot take the same number. Numbers
    // start at 1; when storing fails, the number stays free and the caller gets the address itself
    // back.
    std::string name = prefix_ + std::to_string(byHash_.size() + 1);
    if (!addresses_.put(name, address)) return address;
    byHash_.emplace(hash, name);
    return name;
}

bool InlinePictures::isStandIn(const std::string& source) const {
    // The prefix alone, with no number after it, is not a name.
    return source.size() > prefix_.size() && source.compare(0, prefix_.size(), prefix_) == 0;
}

std::string InlinePictures::address(const std::string& source) const {
    if (!isStandIn(source)) return {};
    const auto kept = addresses_.load(source);
    return kept ? *kept : std::string();
}

std::string InlinePictures::original(const std::string& source) const {
    std::string kept = address(source);
    return kept.empty() ? source : kept;
}

bool InlinePictures::takeOut(std::string& bodyHtml) {
    if (!mentionsData(bodyHtml)) return false;
    return changeImgSources(bodyHtml, [this](const std::string& source) -> std::optional<std::string> {
        if (!isDataAddress(source)) return std::nullopt;
        std::string name = standIn(source);
        // The address could not be stored: it stays in the body and does not count as a change.
        if (name == source) return std::nullopt;
        return name;
    });
}

void InlinePictures::takeOut(qb::Article& article) {
    // Body and image list may be changed separately, as equal addresses get the same name and so
    // still match.
    takeOut(article.bodyHtml);
    for (qb::ArticleImage& image : article.images)
        if (isDataAddress(image.src)) image.src = standIn(image.src);
}

bool InlinePictures::putBack(std::string& bodyHtml) const {
    // Spares the parse when no name of this object is in the body.
    if (bodyHtml.find(prefix_) == std::string::npos) return false;
    return changeImgSources(bodyHtml, [this](const std::string& source) -> std::optional<std::string> {
        std::string kept = address(source);
        // A name whose address cannot be loaded stays as it is.
        if (kept.empty()) return std::nullopt;
        return kept;
    });
}

void InlinePictures::putBack(qb::Article& article) const {
    putBack(article.bodyHtml);
    for (qb::ArticleImage& image : article.images) image.src = original(image.src);
}

std::size_t InlinePictures::count() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return byHash_.size();
}

}  // namespace qb::extract

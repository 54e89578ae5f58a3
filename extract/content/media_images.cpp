/*
 * Settles one src for each image and drops the images that get none. Pictures go first: each gives
 * way to its first img, which may take a src from a source element, and the images are then
 * collected anew, so that img runs through the lazy attributes, srcset and size checks like the
 * others. One placeholder test decides at each stage whether a src still has to be looked for.
 * Both stages read srcset texts with the same parser.
 */
#include <string>
#include <vector>

#include "core/helpers.h"
#include "extract/content/media_passes.h"
#include "extract/document/selector.h"
#include "extract/text/c_number.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

const std::vector<const char*>& lazySourceAttributes() {
    static const std::vector<const char*> names = {"data-src",      "data-lazy-src",   "data-original",
                                                   "data-orig-file", "data-url",       "data-hi-res-src",
                                                   "data-full-src",  "data-lazyload"};
    return names;
}

const SelectorList& pictureSelector() {
    static const SelectorList list = parseSelector("picture");
    return list;
}

const SelectorList& imgSelector() {
    static const SelectorList list = parseSelector("img");
    return list;
}

const SelectorList& sourceSelector() {
    static const SelectorList list = parseSelector("source");
    return list;
}

// ^([\d.]+)([wx])$ over one word: the candidate's value (x counts a thousand times w), 0 when
// the word is no descriptor.
double descriptorValue(const std::string& word) {
    if (word.size() < 2) return 0;
    const char unit = word.back();
    if (unit != 'w' && unit != 'x') return 0;
    const std::string number = word.substr(0, word.size() - 1);
    // Digits and points alone pass, so "1e3w" is 0 although a number parser could take the
    // exponent; "800w" gives 800 and "1.5x" gives 1500.
    for (char c : number) {
        if (!(c >= '0' && c <= '9') && c != '.') return 0;
    }
    std::size_t consumed = 0;
    double value = parseCDouble(number, consumed);
    if (consumed == 0) value = 0;
    return unit == 'x' ? value * 1000 : value;
}

// (blank|spacer|placeholder|transparent|pixel|lazy)[^/]*\.(gif|png|svg), ignoring case, found
// anywhere. Linear: for each position, whether such an extension follows before the next "/".
bool hasPlaceholderName(const std::string& url) {
    const std::string t = qb::toLowerAscii(url);
    const std::size_t n = t.size();
    // Filled from the end, so each position takes over the answer of the one after it, and a "/"
    // resets it to 0. The extra last entry stays 0 for a word that ends the URL.
    std::vector<char> extensionAhead(n + 1, 0);
    for (std::size_t k = n; k-- > 0;) {
        if (t[k] == '/') continue;
        const bool extensionHere = t[k] == '.' && (t.compare(k + 1, 3, "gif") == 0 ||
                                                   t.compare(k + 1, 3, "png") == 0 || t.compare(k + 1, 3, "svg") == 0);
        extensionAhead[k] = extensionHere || extensionAhead[k + 1];
    }
    static const char* const kWords[] = {"blank", "spacer", "placeholder", "transparent", "pixel", "lazy"};
    for (const char* word : kWords) {
        const std::string w = word;
        // A later occurrence can match where an earlier one fails: in "/lazy/lazy.gif" the first
        // is cut off by the "/", the second has ".gif" ahead of it.
        for (std::size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1)) {
            if (extensionAhead[at + w.size()]) return true;
        }
    }
    return false;
}

// A width or height attribute read as a whole number, or false when it is none.
bool readDimension(const xmlNode* img, const char* name, double& value) {
    const std::string text = qb::trim(getAttr(img, name));
    if (text.empty()) return false;
    std::size_t consumed = 0;
    value = parseCDouble(text, consumed);
    // Trailing characters make the value unusable: "1px" or "100%" is no dimension, so it never
    // marks an image as tiny.
    return consumed == text.size();
}

bool isTinyDimension(const xmlNode* img, const char* name) {
    double value = 0;
    return readDimension(img, name, value) && value > 0 && value <= 2;
}

// The picture's source to take a src from: the first whose type is not webp or avif, else the first.
xmlNode* chooseSource(const NodeList& sources) {
    for (xmlNode* source : sources) {
        const std::string type = qb::toLowerAscii(getAttr(source, "type"));
        // An empty type passes this test, so a source that names no format is taken as readily as
        // a jpeg one.
        if (type.find("webp") == std::string::npos && type.find("avif") == std::string::npos) return source;
    }
    return sources.empty() ? nullptr : sources.front();
}

void fixPicture(Dom& dom, xmlNode* picture) {
    xmlNode* img = findFirstDescendant(picture, imgSelector());
    if (img == nullptr) {
        dom.remove(picture);
        return;
    }
    // A real src on the img wins over the picture's sources. When no source helps either, the
    // placeholder stays, and fixImage still tries the img's own attributes.
    if (isPlaceholderImage(getAttr(img, "src"))) {
        if (xmlNode* source = chooseSource(selectAllParsed(picture, sourceSelector()))) {
            const std::string srcset = hasAttr(source, "srcset") ? getAttr(source, "srcset") : getAttr(source, "data-srcset");
            const std::string best = parseSrcset(srcset);
            if (!best.empty()) setAttr(img, "src", best);
        }
    }
    dom.replace(picture, img);
}

void fixImage(Dom& dom, xmlNode* img) {
    std::string src = getAttr(img, "src");
    if (isPlaceholderImage(src)) {
        bool found = false;
        // The first attribute in list order with a usable value wins. Values that are placeholders
        // themselves are passed over, so a later attribute can still supply the image.
        for (const char* name : lazySourceAttributes()) {
            const std::string value = getAttr(img, name);
            if (!value.empty() && !isPlaceholderImage(value)) {
                src = value;
                found = true;
                break;
            }
        }
        if (!found) {
            // Here data-srcset comes before srcset, the reverse of the order used for a picture's
            // source.
            const std::string srcset = hasAttr(img, "data-srcset") ? getAttr(img, "data-srcset") : getAttr(img, "srcset");
            const std::string best = parseSrcset(srcset);
            if (!best.empty()) src = best;
        }
    }
    // Tested again because src may be unchanged, or the srcset's best candidate may itself be a
    // placeholder.
    if (isPlaceholderImage(src)) {
        dom.remove(img);
        return;
    }
    setAttr(img, "src", src);
    removeAttr(img, "srcset");
    removeAttr(img, "data-srcset");
    if (isTinyDimension(img, "width") || isTinyDimension(img, "height")) dom.remove(img);
}

}  // namespace

bool isPlaceholderImage(const std::string& url) {
    const std::string t = qb::trim(url);
    if (t.empty()) return true;
    // Measured on the whole trimmed URL: 399 characters are a placeholder, while 400 fall through
    // to the next test and count as a real image.
    if ((startsWithNoCase(t, "data:image/gif") || startsWithNoCase(t, "data:image/svg")) && t.size() < 400) return true;
    // Must come before the name test, since encoded data could contain one of its words by chance.
    if (startsWithNoCase(t, "data:")) return false;
    return hasPlaceholderName(t);
}

std::string parseSrcset(const std::string& text) {
    if (text.empty()) return {};
    // Entries end at a comma followed by white space and then something else.
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A comma with no white space after it belongs to the URL, as in "w_300,h_200/a.jpg 1x",
        // and does not split the entry.
        if (text[i] != ',' || i + 1 >= text.size() || !isAsciiSpace(text[i + 1])) continue;
        std::size_t next = i + 1;
        while (next < text.size() && isAsciiSpace(text[next])) ++next;
        if (next >= text.size()) break;
        entries.push_back(text.substr(start, i - start));
        start = next;
        // The loop's own increment then lands on the first character of the next entry.
        i = next - 1;
    }
    entries.push_back(text.substr(start));

    struct Candidate {
        std::string url;
        double value;
    };
    std::vector<Candidate> candidates;
    for (const auto& entry : entries) {
        const std::vector<std::string> words = splitWords(entry);
        if (words.empty()) continue;
        candidates.push_back({words[0], words.size() == 1 ? 0.0 : descriptorValue(words[1])});
    }
    if (candidates.empty()) return {};
    // Starting at the last candidate and replacing it only by a greater value settles ties:
    // "a.jpg, b.jpg", both 0, gives b.jpg, while "a.jpg 2x, b.jpg 800w" gives a.jpg, 2000 against
    // 800.
    const Candidate* best = &candidates.back();
    for (const auto& candidate : candidates) {
        if (candidate.value > best->value) best = &candidate;
    }
    return best->url;
}

void fixImages(Dom& dom, xmlNode* root) {
    if (root == nullptr) return;
    for (xmlNode* picture : selectAllParsed(root, pictureSelector())) {
        if (isInDocument(picture)) fixPicture(dom, picture);
    }
    for (xmlNode* img : selectAllParsed(root, imgSelector())) {
        if (isInDocument(img)) fixImage(dom, img);
    }
}

}  // namespace qb::extract::detail

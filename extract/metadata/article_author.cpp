#include "extract/metadata/article_author.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/helpers.h"
#include "extract/document/selector.h"
#include "extract/fetch/url_normalize.h"
#include "extract/metadata/author_names.h"
#include "extract/metadata/byline_element.h"
#include "extract/metadata/byline_name.h"
#include "extract/metadata/byline_text.h"
#include "extract/metadata/byline_words.h"
#include "extract/metadata/page_meta.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// Values of one author meta name that are read, at most: a preprint lists every author in a
// meta of its own.
constexpr std::size_t kMaxMetaValues = 100;
// A meta's content longer than this is not even collapsed: it names no one.
constexpr std::size_t kMaxRawMetaBytes = 16 * kMaxAuthorTextBytes;
// Author pages looked up for addresses, at most: each lookup walks the page's links.
constexpr int kMaxAddressLookups = 16;

// Who signed, by the name.
enum class Signer {
    person,   // a person, or a group that signs as one ("BWW News Desk")
    staff,    // the site's own staff ("Us Weekly Staff"): stands when no one else signs
    company,  // a company or an association ("Harbour Media Inc."): stands when no one else signs
    site,     // the site itself, or its blog's account: stands when no one else signs
};

// True when the name is one of the site's names, or its blog's ("Harbour Developers" of the
// "Harbour Developers Blog").
bool isSiteName(const std::string& name, const SiteNameSet& site) {
    return site.names(name) || site.names(name + " Blog");
}

Signer signerOf(const std::string& name, const SiteNameSet& site) {
    if (isSiteName(name, site)) return Signer::site;
    const std::size_t space = name.rfind(' ');
    if (space != std::string::npos) {
        const std::string last = foldedWord(std::string_view(name).substr(space + 1));
        if ((bylineWordKinds(last) & kDeskWord) != 0 && site.names(std::string_view(name).substr(0, space))) {
            return Signer::staff;
        }
    }
    return hasLegalForm(name) ? Signer::company : Signer::person;
}

// The names one source gives: the people, and apart from them the site, its staff and companies,
// that stand when no one else signs. The site's name gives way to other people, but is not taken
// out from among them: a personal site names its owner beside a guest.
struct Signed {
    AuthorNames people;  // the people, the site's names in their places among them
    AuthorNames others;
    bool person = false;  // a person is among them

    // An organization by markup (linked data's "@type") is one whatever its name says.
    void add(const std::string& name, const SiteNameSet& site, std::string_view joiner = ", ",
             bool organization = false) {
        if (name.empty()) return;
        if (organization) {
            others.add(name, joiner);
            return;
        }
        switch (signerOf(name, site)) {
            case Signer::person:
                people.add(name, joiner);
                person = true;
                break;
            case Signer::site:
                people.add(name, joiner);
                others.add(name, joiner);
                break;
            case Signer::staff:
            case Signer::company:
                others.add(name, joiner);
                break;
        }
    }
};

Signed linkedDataAuthors(const JsonLdInfo& ld, const SiteNameSet& site) {
    Signed names;
    const std::unordered_set<std::string_view> organizations(ld.organizations.begin(), ld.organizations.end());
    for (const std::string& author : ld.authors) {
        if (names.people.full()) break;
        names.add(authorName(author), site, ", ", organizations.count(author) > 0);
    }
    return names;
}

bool isHandle(const std::string& value) { return !value.empty() && value[0] == '@'; }

// True when a twitter:creator value is the site's own account: its handle or its name.
bool isSiteAccount(const std::string& creator, const SiteNameSet& site, const NodeList& metas) {
    SiteNameSet account = site;
    std::string handle = metaContent(metas, {"twitter:site"});
    if (isHandle(handle)) handle.erase(0, 1);
    account.add(handle);
    return account.names(isHandle(creator) ? creator.substr(1) : creator);
}

// The number of metas, from the first, that stand in the page's head: the head comes before the
// body, so they lead the list.
std::size_t headMetaCount(const NodeList& metas) {
    std::size_t count = 0;
    for (const xmlNode* meta : metas) {
        const xmlNode* p = parentElement(meta);
        while (p != nullptr && !hasTag(p, "head")) p = parentElement(p);
        if (p == nullptr) break;
        ++count;
    }
    return count;
}

// The names of one author meta name: every meta that carries it, in order ("article:author"
// once per author, a journal's "citation_author" too). A meta in the body that names its author
// by itemprop belongs to the item around it, which may be another story or a comment: it is the
// byline's to read, not the page's.
class MetaNames {
public:
    MetaNames(const xmlNode* root, const NodeList& metas, const SiteNameSet& site)
        : root_(root), metas_(metas), headMetas_(headMetaCount(metas)), site_(site) {}

    // False when no meta of the name (or its other form) has a value. Names written surname
    // first ("Kooman, F.") are parted by "; ".
    bool read(const std::string& name, Signed& names) {
        std::vector<std::string> values;  // "" for a value too long to be read
        bool comma = false;
        std::string copy;
        for (std::size_t i = 0; i < metas_.size(); ++i) {
            const xmlNode* meta = metas_[i];
            if (!isNamed(meta, name, i < headMetas_)) continue;
            const std::string_view raw = attrView(meta, "content", copy);
            const bool tooLong = raw.size() > kMaxRawMetaBytes;
            std::string value = tooLong ? std::string() : metaText(meta);
            if (value.empty() && !tooLong) continue;
            if (values.size() == kMaxMetaValues) break;
            comma = comma || value.find(',') != std::string::npos;
            values.push_back(std::move(value));
        }
        for (const std::string& value : values) {
            if (names.people.full()) break;
            if (value.empty() || (name == "twitter:creator" && isSiteAccount(value, site_, metas_))) continue;
            names.add(nameOf(value), site_, values.size() > 1 && comma ? "; " : ", ");
        }
        return !values.empty();
    }

private:
    static bool isNamed(const xmlNode* meta, const std::string& name, bool inHead) {
        for (const char* attr : {"property", "name", "itemprop"}) {
            if (!inHead && attr == std::string_view("itemprop")) break;
            const std::string value = getAttr(meta, attr);
            if (equalsNoCase(value, name)) return true;
            // Open Graph's own form, written with name= as often as with property=.
            if (name == "article:author" && equalsNoCase(value, "og:article:author")) return true;
        }
        return false;
    }

    // An address names the author whose page it is, a handle no one.
    std::string nameOf(const std::string& value) {
        if (startsWithWebScheme(value)) {
            if (value.size() > kMaxAuthorTextBytes || ++lookups_ > kMaxAddressLookups) return {};
            return authorPageName(root_, value);
        }
        if (isHandle(value)) return {};
        return authorName(value);
    }

    const xmlNode* root_;
    const NodeList& metas_;
    std::size_t headMetas_;
    const SiteNameSet& site_;
    int lookups_ = 0;
};

// True when every name of `some` is among the names of `all` (letters and digits compared).
bool namesAmong(const std::string& some, const std::string& all) {
    const std::string every = foldedWord(all);
    for (const std::string& name : splitAt(some, ',')) {
        if (every.find(foldedWord(name)) == std::string::npos) return false;
    }
    return true;
}

// The first author meta name that has a value gives the names; a meta that gives none is not
// replaced by a later name, but the byline is still tried. An "article:author" (or a journal's
// "citation_author") that names a person the "author" meta does not name wins over it: a magazine
// group signs every article in "author". One that names the site, or fewer of the same people,
// does not.
Signed metaAuthor(const xmlNode* root, const NodeList& metas, const SiteNameSet& site) {
    MetaNames reader(root, metas, site);
    for (const std::string& name : authorMetaNames()) {
        Signed own;
        if (!reader.read(name, own)) continue;
        if (name != "author") return own;
        for (const char* otherName : {"article:author", "citation_author"}) {
            Signed other;
            reader.read(otherName, other);
            if (other.person && !namesAmong(other.people.text(), own.people.text())) return other;
        }
        return own;
    }
    return {};
}

Signed bylineAuthor(xmlNode* root, const SiteNameSet& site) {
    Signed names;
    names.add(pageBylineName(root), site);
    return names;
}

}  // namespace

std::string articleAuthor(Dom& dom, const JsonLdInfo& ld, const SiteNameSet& site) {
    std::string others;  // the first source's staff or companies, when no source names a person
    for (int source = 0; source < 3; ++source) {
        Signed names;
        if (source == 0) {
            names = linkedDataAuthors(ld, site);
        } else if (source == 1) {
            names = metaAuthor(dom.root(), pageMetas(dom), site);
        } else {
            names = bylineAuthor(dom.root(), site);
        }
        if (names.person) return names.people.text();
        if (others.empty()) others = names.others.text();
    }
    return others;
}

}  // namespace qb::extract::detail

#pragma once
// What the letters of a text say about its language and direction when nothing else does.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qb {

// The scripts letters are counted by. Han and kana are apart so that kana can name Japanese.
enum class LetterScript : unsigned char {
    latin, greek, cyrillic, armenian, hebrew, arabic, syriac, thaana, nko, samaritan, mandaic, adlam,
    devanagari, bengali, gurmukhi, gujarati, oriya, tamil, telugu, kannada, malayalam, sinhala, thai,
    lao, tibetan, myanmar, georgian, hangul, ethiopic, khmer, mongolian, kana, han, other,
    count
};

// Letters of a text counted by script, over the first letters only: a long text is not read
// to its end.
class LetterTally {
public:
    static constexpr std::size_t kSampleLetters = 20000;
    // At most maxLetters letters are counted and at most 16 times as many code points read.
    explicit LetterTally(std::size_t maxLetters = kSampleLetters);

    // Counts the letters of UTF-8 text (bytes that are not UTF-8 are passed over); false once
    // the sample is complete, when nothing more would be read.
    bool add(std::string_view text);
    bool complete() const { return letters_ >= maxLetters_ || codePoints_ >= 16 * maxLetters_; }

    std::size_t letters() const { return letters_; }
    // More than half of the letters are of a script written right to left (Hebrew, Arabic,
    // Syriac, Thaana, NKo, Samaritan, Mandaic, Adlam).
    bool rightToLeft() const;
    // "en" when Latin letters are the most numerous or there are no letters; else the language
    // that the leading script is written in alone ("he", "el", "ja" for Han with kana, ...),
    // or "und" for a script that many languages share (Arabic, Cyrillic, Devanagari, Han alone).
    std::string language() const;

private:
    std::size_t maxLetters_;
    std::size_t letters_ = 0;
    std::size_t codePoints_ = 0;
    std::array<std::size_t, static_cast<std::size_t>(LetterScript::count)> counts_{};
};

}  // namespace qb

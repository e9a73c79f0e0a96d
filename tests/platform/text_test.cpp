/*
 * Tests the UTF-8 helpers, which must agree on what one character is, for broken input too. Tables
 * give the validity, repaired text and length of chosen byte strings, and a loop over the whole
 * code space checks validity and length against a small encoder kept here. The substring and
 * truncation tests then rely on the same counting, where an invalid sequence takes the place of
 * one replacement character.
 */
#include "platform/base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tavrosk {
namespace {

// Must stay above the tables: they build strings from it during static initialization, which runs
// in order of definition within a file.
const std::string fffd(replacement_character);

struct DecodeCase {
    const char* name;
    std::string input;
    bool valid;
    std::string sanitized;
    std::size_t length;
};

// A correct start that is cut short becomes one replacement (E2 82 before "x"), but bytes that
// cannot begin a character are replaced one by one (ED A0 80 gives three). Literals such as
// "a\x80" "b" are split because a hex escape would take the b as another digit. The string holding
// a NUL is given its length, or it would end there.
const DecodeCase decode_cases[] = {
    { "empty", "", true, "", 0 },
    { "ascii", "abc", true, "abc", 3 },
    { "nul inside", std::string("a\0b", 3), true, std::string("a\0b", 3), 3 },
    { "two-byte", "\xC3\xB3", true, "\xC3\xB3", 1 },
    { "portuguese reply", "\nrelat\xC3\xB3rio salvo!", true, "\nrelat\xC3\xB3rio salvo!", 17 },
    { "three-byte", "\xE2\x82\xAC", true, "\xE2\x82\xAC", 1 },
    { "four-byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", 1 },
    { "highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", 1 },
    { "replacement character itself", "\xEF\xBF\xBD", true, "\xEF\xBF\xBD", 1 },
    { "above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd, 4 },
    { "stray continuation",
        "a\x80"
        "b",
        false, "a" + fffd + "b", 3 },
    { "lead byte at end", "a\xC3", false, "a" + fffd, 2 },
    { "truncated three-byte", "\xE2\x82x", false, fffd + "x", 2 },
    { "truncated four-byte", "\xF0\x9F\x98", false, fffd, 1 },
    { "lead followed by lead", "\xC3\xC3\xB3", false, fffd + "\xC3\xB3", 2 },
    { "overlong two-byte", "\xC0\xAF", false, fffd + fffd, 2 },
    { "overlong three-byte", "\xE0\x80\xAF", false, fffd + fffd + fffd, 3 },
    { "overlong four-byte", "\xF0\x80\x80\xAF", false, fffd + fffd + fffd + fffd, 4 },
    { "surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd, 3 },
    { "byte FF", "\xFF", false, fffd, 1 },
    { "mixed", "\xC3\xB3\xFF\xC3\xA9", false, "\xC3\xB3" + fffd + "\xC3\xA9", 3 },
};

TEST(Utf8Decode, TableOfCases)
{
    for (const auto& c : decode_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid_utf8(c.input), c.valid);
        EXPECT_EQ(sanitize_utf8(c.input), c.sanitized);
        EXPECT_EQ(utf8_length(c.input), c.length);
        // Counting must agree with the text the caller actually sees.
        EXPECT_TRUE(valid_utf8(c.sanitized));
        EXPECT_EQ(utf8_length(c.sanitized), c.length);
    }
}

// Writes the shortest form and does not refuse surrogates, as the loop below needs their bytes.
// For example 0xF3 gives 0xC0 | 3 and 0x80 | 0x33, so C3 B3. Expects values up to 0x10FFFF.
std::string encode(std::uint32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

TEST(Utf8Decode, EveryCodePointIsOneCharacterAndSurrogatesAreRejected)
{
    std::size_t wrong = 0;
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const std::string bytes = encode(cp);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        // Validity must be the opposite of surrogate, so equality is an error. Errors are counted,
        // since an expectation for each of the 1,114,112 values could flood the output.
        if (valid_utf8(bytes) == surrogate || (!surrogate && utf8_length(bytes) != 1))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

// Both first and count are in characters, not bytes.
struct SubstrCase {
    const char* name;
    std::string input;
    std::size_t first;
    std::size_t count;
    std::string expected;
};

// A start past the end gives an empty string, where std::string::substr would throw. With npos as
// the count, first + count would wrap round (1 + npos is 0), so the end cannot be found by a plain
// sum.
const SubstrCase substr_cases[] = {
    { "after a line break", "\nrelat\xC3\xB3rio salvo!", 1, 16, "relat\xC3\xB3rio salvo!" },
    { "too short for the count", "relat\xC3\xB3rio salvo!", 1, 16, "elat\xC3\xB3rio salvo!" },
    { "start past the end", "abc", 5, 2, "" },
    { "start at the end", "abc", 3, 1, "" },
    { "to the end", "abc", 1, std::string_view::npos, "bc" },
    { "zero count", "\xC3\xB3", 0, 0, "" },
    { "four-byte character",
        "a\xF0\x9F\x98\x80"
        "b",
        1, 1, "\xF0\x9F\x98\x80" },
    { "invalid byte counts as one",
        "a\xFF"
        "b",
        1, 2, fffd + "b" },
};

TEST(Utf8Substr, TableOfCases)
{
    for (const auto& c : substr_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_substr(c.input, c.first, c.count), c.expected);
    }
}

// The limit counts characters: 2 keeps four bytes of two-byte letters, and 1 keeps all four bytes
// of the last sample. A limit beyond the length leaves the text whole.
TEST(Utf8Truncate, KeepsWholeCharacters)
{
    EXPECT_EQ(utf8_truncate("\xC3\xB3\xC3\xB3\xC3\xB3", 2), "\xC3\xB3\xC3\xB3");
    EXPECT_EQ(utf8_truncate("ab", 5), "ab");
    EXPECT_EQ(utf8_truncate("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
}

} // namespace
} // namespace tavrosk

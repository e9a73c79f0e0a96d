#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrosk {

// UTF-8 helpers for rules that count characters (code points) rather than bytes.
//
// Input that is not valid UTF-8 is read the way sanitize_utf8 decodes it: every maximal ill-formed
// subsequence counts as one character, U+FFFD. So the lengths and positions below always agree
// with the sanitized text.

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD"; // U+FFFD

// True when text is well-formed UTF-8: no stray continuation bytes, no truncated sequences, no
// overlong forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
bool valid_utf8(std::string_view text);

// Replaces each maximal ill-formed subsequence by U+FFFD (the substitution the Unicode standard
// recommends and browsers apply); well-formed text comes back unchanged.
std::string sanitize_utf8(std::string_view text);

std::size_t utf8_length(std::string_view text);

// The count characters starting at character first_char, clamped to the text (a start past the
// end gives ""). The result is sanitized.
std::string utf8_substr(std::string_view text, std::size_t first_char, std::size_t count = std::string_view::npos);

// At most max_chars characters from the start, sanitized.
std::string utf8_truncate(std::string_view text, std::size_t max_chars);

} // namespace tavrosk

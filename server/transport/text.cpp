/*
 * Byte-level text helpers that keep no state and use no locale. Validation walks the text sequence
 * by sequence, moving on by the length the decoder returns and failing when that length is 0.
 * Counting and e-mail folding do not validate, so their results are meaningful only for text that
 * has passed the check.
 */
#include "server/transport/text.h"

#include <charconv>
#include <cstdint>

namespace tavrosk::school {

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when it is not a valid, shortest-form sequence of a
// scalar value.
std::size_t sequence_length(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    // C0 and C1 are left out because they could only encode values below 0x80, so the overlong
    // test further down needs no two-byte case.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // Must precede the loop, which reads up to length - 1 bytes past the lead.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // E0 80 80 decodes to 0, which is below 0x800 and so refused; F4 90 80 80 gives 0x110000, past
    // the last code point.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

} // namespace

bool is_clean_text(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\0') {
            return false;
        }
        const std::size_t length = sequence_length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::size_t character_count(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char c : utf8) {
        // Continuation bytes have the form 10xxxxxx and are skipped, so C3 A9 counts once, for its
        // lead.
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) {
            ++count;
        }
    }
    return count;
}

std::string email_key(std::string_view email)
{
    std::string key;
    key.reserve(email.size());
    for (std::size_t i = 0; i < email.size(); ++i) {
        const auto c = static_cast<unsigned char>(email[i]);
        if (c >= 'A' && c <= 'Z') {
            key += static_cast<char>(c + ('a' - 'A'));
        } else if (c == 0xC3 && i + 1 < email.size()) {
            // U+00C0..U+00DE (but U+00D7, the multiplication sign) are upper-case letters whose
            // lower-case forms lie 0x20 above, inside the same two-byte lead.
            const auto next = static_cast<unsigned char>(email[i + 1]);
            key += static_cast<char>(c);
            // C3 89 becomes C3 A9, while C3 9F stays as it is. The key is always as long as the
            // input.
            key += static_cast<char>(next >= 0x80 && next <= 0x9E && next != 0x97 ? next + 0x20 : next);
            ++i;
        } else {
            key += static_cast<char>(c);
        }
    }
    return key;
}

std::optional<std::int32_t> parse_int32(std::string_view text)
{
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // "12a" stops before end, and "2147483648" sets ec as out of range; both give nullopt.
    if (ec != std::errc {} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace tavrosk::school

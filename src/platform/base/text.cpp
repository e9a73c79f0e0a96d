#include "platform/base/text.h"

namespace tavrosk {
namespace {

struct Step {
    std::size_t length; // bytes taken by this character
    bool valid;
};

// Decodes the character at pos. An ill-formed sequence is cut at its maximal subpart: the lead
// byte and the continuation bytes that could still have begun a valid character, so the byte
// that broke it starts the next step.
Step next_char(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80)
        return { 1, true };

    std::size_t trailing = 0;
    // The range allowed for the first continuation byte excludes overlongs (E0, F0), surrogates
    // (ED) and code points above U+10FFFF (F4).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
    } else if (lead == 0xE0) {
        trailing = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        trailing = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        trailing = 2;
    } else if (lead == 0xF0) {
        trailing = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        trailing = 3;
    } else if (lead == 0xF4) {
        trailing = 3;
        high = 0x8F;
    } else {
        return { 1, false }; // continuation byte, C0/C1 overlong lead, or F5..FF
    }

    for (std::size_t i = 1; i <= trailing; ++i) {
        if (pos + i >= text.size())
            return { i, false };
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (byte < lo || byte > hi)
            return { i, false };
    }
    return { trailing + 1, true };
}

// Appends characters [first_char, first_char + count) of text, sanitized.
std::string copy_chars(std::string_view text, std::size_t first_char, std::size_t count)
{
    std::string out;
    std::size_t index = 0;
    for (std::size_t pos = 0; pos < text.size() && count > 0; ++index) {
        const Step step = next_char(text, pos);
        if (index >= first_char) {
            if (step.valid)
                out.append(text.substr(pos, step.length));
            else
                out.append(replacement_character);
            --count;
        }
        pos += step.length;
    }
    return out;
}

} // namespace

bool valid_utf8(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const Step step = next_char(text, pos);
        if (!step.valid)
            return false;
        pos += step.length;
    }
    return true;
}

std::string sanitize_utf8(std::string_view text)
{
    // Replies are nearly always valid; skip the rebuild then.
    if (valid_utf8(text))
        return std::string(text);
    return copy_chars(text, 0, std::string_view::npos);
}

std::size_t utf8_length(std::string_view text)
{
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < text.size(); ++length)
        pos += next_char(text, pos).length;
    return length;
}

std::string utf8_substr(std::string_view text, std::size_t first_char, std::size_t count)
{
    return copy_chars(text, first_char, count);
}

std::string utf8_truncate(std::string_view text, std::size_t max_chars) { return copy_chars(text, 0, max_chars); }

} // namespace tavrosk

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrosk::school {

// Valid UTF-8 without NUL: the only text the service stores or looks up. NUL is refused because
// PostgreSQL text cannot hold it and no school record needs it.
bool is_clean_text(std::string_view text);

// Number of characters (code points) of valid UTF-8 text.
std::size_t character_count(std::string_view utf8);

// The form in which e-mail addresses are compared: letters folded to lower case (ASCII and the
// Latin-1 letters of Portuguese names), so "Ana.Souza@..." typed on a phone finds "ana.souza@...".
std::string email_key(std::string_view email);

// The value of a hexadecimal digit (either case), or -1: for %XX escapes.
int hex_value(char c);

// A decimal 32-bit integer: optional "-", at least one digit, nothing else.
std::optional<std::int32_t> parse_int32(std::string_view text);

} // namespace tavrosk::school

#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string_view>

namespace tavrosk {

// Replies of the web services, parsed safely. nlohmann's parser is iterative, but copying or
// walking the value it builds recurses once per level: a reply nested a hundred thousand levels
// deep would overflow the stack. No reply the app reads nests beyond a few levels, so deeper text
// is refused before anything is built.
namespace json_reply {

inline constexpr std::size_t max_depth = 8;

// True when arrays and objects nest deeper than limit; one pass over the text that counts
// brackets outside strings, so its cost never depends on how deep the text claims to go.
bool too_deep(std::string_view text, std::size_t limit = max_depth);

// The parsed reply; a discarded value when the text is not JSON or nests deeper than limit.
nlohmann::json parse(std::string_view text, std::size_t limit = max_depth);

} // namespace json_reply
} // namespace tavrosk

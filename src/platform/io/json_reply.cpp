/*
 * Screens the nesting of a reply before nlohmann builds anything, so text that is too deep and
 * text that is not JSON both come back as a discarded value.
 */
#include "platform/io/json_reply.h"

#include <nlohmann/json.hpp>

namespace tavrosk::json_reply {

bool too_deep(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        // An escaped quote does not end the string, so the bracket in "a\"[" is not counted.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Depth equal to limit passes: with limit 2, "[[" is accepted and the third '['
            // returns true.
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer at depth 0 is skipped, as the unsigned count would wrap; the parser
            // rejects such text.
            --depth;
        }
    }
    return false;
}

nlohmann::json parse(std::string_view text, std::size_t limit)
{
    if (too_deep(text, limit))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // The false turns off exceptions, so callers must test is_discarded().
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace tavrosk::json_reply

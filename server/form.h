#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrosk {

// The fields of a posted form. A form is refused as a whole when a field name appears twice, since
// either value could be the one the sender meant.
class Form {
public:
    // application/x-www-form-urlencoded body; nullopt on a broken escape or a repeated name.
    static std::optional<Form> parse_urlencoded(std::string_view body);
    static std::optional<Form> from_fields(std::vector<std::pair<std::string, std::string>> fields);

    std::optional<std::string_view> value(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

}  // namespace tavrosk

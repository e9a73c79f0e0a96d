#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrosk::school {

// The fields of a posted form. A form is refused as a whole when a field name appears twice, since
// either value could be the one the sender meant.
class Form {
public:
    // application/x-www-form-urlencoded body; nullopt on a broken escape or a repeated name.
    static std::optional<Form> parse_urlencoded(std::string_view body);
    // multipart/form-data body with that boundary; nullopt when its parts do not read as such.
    static std::optional<Form> parse_multipart(std::string_view body, std::string_view boundary);
    static std::optional<Form> from_fields(const std::vector<std::pair<std::string, std::string>>& fields);

    Form(Form&&) = default;
    Form& operator=(Form&&) = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    std::optional<std::string_view> value(std::string_view name) const;

private:
    Form() = default;
    bool index(); // sorts m_fields by name; false on a repeated name

    // All names and values, decoded, in one buffer (a vector keeps its data in place when the Form
    // moves); m_fields points into it, sorted by name for binary search.
    std::vector<char> m_buffer;
    std::vector<std::pair<std::string_view, std::string_view>> m_fields;
};

// The boundary of a multipart/form-data Content-Type; nullopt for any other type.
std::optional<std::string_view> multipart_boundary(std::string_view content_type);

// A request body read as the form its Content-Type names: urlencoded (also when no type is given)
// or multipart/form-data with a usable boundary. Any other type (JSON, plain text...) is no form.
std::optional<Form> parse_form_body(std::optional<std::string_view> content_type, std::string_view body);

} // namespace tavrosk::school

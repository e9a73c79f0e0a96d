/*
 * Turns the body of a posted form into a Form whose fields are looked up by name. parse_form_body
 * picks a reader from the Content-Type. The urlencoded reader decodes straight into the Form's own
 * buffer, while the multipart one collects copied pairs and hands them to from_fields. Both then
 * build views into that buffer and end in index(), whose sort value() relies on for its binary
 * search. Bad input gives nullopt for the whole body, never a partly filled Form.
 */
#include "server/transport/form.h"

#include "server/transport/text.h"

#include <algorithm>
#include <cctype>

namespace tavrosk::school {

namespace {

// Appends the decoded component to out; false on a broken escape.
bool decode_component(std::string_view text, std::vector<char>& out)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" passes at i = 0 since 2 < 3, while "%4"
            // is refused before text[i + 2] could be read out of bounds.
            if (i + 2 >= text.size()) {
                return false;
            }
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The two digits are skipped here and the
            // loop's own step passes the last of the three characters.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

bool iequal(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        // The cast matters: std::tolower is undefined for negative values, which a plain char can
        // hold for bytes above 127.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A character other than space or tab is known to exist here, so find_last_not_of cannot
    // return npos.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of parameter `key` in a header value such as `form-data; name="x"` (quotes removed).
std::optional<std::string_view> header_parameter(std::string_view value, std::string_view key)
{
    // Starting at the first semicolon skips the leading type, so a value without parameters yields
    // nullopt at once.
    std::size_t start = value.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = value.find(';', start + 1);
        // For the last parameter end is npos, and the huge length that results is cut by substr to
        // what remains.
        const std::string_view parameter = trim(value.substr(start + 1, end - start - 1));
        const std::size_t eq = parameter.find('=');
        if (eq != std::string_view::npos && iequal(trim(parameter.substr(0, eq)), key)) {
            std::string_view result = trim(parameter.substr(eq + 1));
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one, which would make size() - 2 wrap around.
            if (result.size() >= 2 && result.front() == '"' && result.back() == '"') {
                result = result.substr(1, result.size() - 2);
            }
            return result;
        }
        start = end;
    }
    return std::nullopt;
}

} // namespace

// The result is a view into content_type, so it must not outlive the header text it came from.
std::optional<std::string_view> multipart_boundary(std::string_view content_type)
{
    const std::string_view type = trim(content_type.substr(0, content_type.find(';')));
    if (!iequal(type, "multipart/form-data")) {
        return std::nullopt;
    }
    const auto boundary = header_parameter(content_type, "boundary");
    // RFC 2046 bounds a boundary to 1-70 characters.
    if (!boundary || boundary->empty() || boundary->size() > 70) {
        return std::nullopt;
    }
    return boundary;
}

std::optional<Form> parse_form_body(std::optional<std::string_view> content_type, std::string_view body)
{
    if (!content_type) {
        return Form::parse_urlencoded(body);
    }
    const std::string_view type = trim(content_type->substr(0, content_type->find(';')));
    if (iequal(type, "application/x-www-form-urlencoded")) {
        return Form::parse_urlencoded(body);
    }
    if (const auto boundary = multipart_boundary(*content_type)) {
        return Form::parse_multipart(body, *boundary);
    }
    return std::nullopt; // multipart without a usable boundary, or no form type at all
}

std::optional<Form> Form::parse_multipart(std::string_view body, std::string_view boundary)
{
    const std::string delimiter = "--" + std::string(boundary);
    const std::string separator = "\r\n" + delimiter;
    std::vector<std::pair<std::string, std::string>> fields;
    // The first delimiter opens the body (or ends a preamble line); every later one follows a CRLF.
    std::size_t at = body.rfind(delimiter, 0) == 0 ? 0 : body.find(separator);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    at += at == 0 ? delimiter.size() : separator.size();
    while (true) {
        // This is tested before the CRLF that would start another part, so whatever follows the
        // closing delimiter is ignored. A body that closes without any part gives an empty form.
        if (body.substr(at, 2) == "--") {
            return from_fields(fields); // the closing delimiter
        }
        if (body.substr(at, 2) != "\r\n") {
            return std::nullopt;
        }
        at += 2;
        const std::size_t headers_end = body.find("\r\n\r\n", at);
        if (headers_end == std::string_view::npos) {
            return std::nullopt;
        }
        std::optional<std::string_view> name;
        const std::string_view headers = body.substr(at, headers_end - at);
        // After the last line line_end equals headers.size(), so adding 2 carries line_start past
        // the end and stops the loop.
        for (std::size_t line_start = 0; line_start <= headers.size();) {
            std::size_t line_end = headers.find("\r\n", line_start);
            if (line_end == std::string_view::npos) {
                line_end = headers.size();
            }
            const std::string_view line = headers.substr(line_start, line_end - line_start);
            const std::size_t colon = line.find(':');
            if (colon != std::string_view::npos && iequal(trim(line.substr(0, colon)), "Content-Disposition")) {
                // Only the name parameter is read; the disposition type and a filename play no
                // part, so an uploaded file becomes an ordinary field. If the header is repeated,
                // the last one decides.
                name = header_parameter(line.substr(colon + 1), "name");
            }
            line_start = line_end + 2;
        }
        if (!name) {
            return std::nullopt;
        }
        const std::size_t content = headers_end + 4;
        // The CRLF before a delimiter belongs to the separator, not to the content. An empty value
        // therefore still needs that CRLF after the blank line, and a value ending in a newline
        // keeps its own.
        const std::size_t content_end = body.find(separator, content);
        if (content_end == std::string_view::npos) {
            return std::nullopt;
        }
        // The content is copied byte for byte: plus signs and percent escapes stay as they are,
        // unlike in a urlencoded body.
        fields.emplace_back(std::string(*name), std::string(body.substr(content, content_end - content)));
        at = content_end + separator.size();
    }
}

std::optional<Form> Form::parse_urlencoded(std::string_view body)
{
    Form form;
    // Decoding never lengthens text, so the buffer never reallocates and the offsets stay valid.
    form.m_buffer.reserve(body.size());
    std::vector<std::pair<std::size_t, std::size_t>> bounds; // name start, value start, ...
    std::size_t start = 0;
    // An empty body makes one pass with an empty part, which is skipped, as are the gaps left by a
    // doubled or trailing ampersand.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        // Splitting comes before decoding, so an escaped %26 or %3D ends up as data within a name
        // or value instead of dividing it.
        const std::string_view part = body.substr(start, end - start);
        if (!part.empty()) {
            // Only the first equals sign divides: "a=b=c" has the value "b=c". Without one, the
            // whole part is the name and the value is empty.
            const std::size_t eq = part.find('=');
            const std::size_t name_start = form.m_buffer.size();
            if (!decode_component(part.substr(0, eq), form.m_buffer)) {
                return std::nullopt;
            }
            const std::size_t value_start = form.m_buffer.size();
            if (eq != std::string_view::npos && !decode_component(part.substr(eq + 1), form.m_buffer)) {
                return std::nullopt;
            }
            bounds.emplace_back(name_start, value_start);
        }
        start = end + 1;
    }
    const char* data = form.m_buffer.data();
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        // Names and values lie back to back, so a value ends where the next name starts.
        // "a=1&b=%41" leaves "a1bA" with bounds (0,1) and (2,3): the value of a is [1,2), and that
        // of b runs from 3 to the buffer's end at 4.
        const std::size_t value_end = i + 1 < bounds.size() ? bounds[i + 1].first : form.m_buffer.size();
        form.m_fields.emplace_back(std::string_view(data + bounds[i].first, bounds[i].second - bounds[i].first),
            std::string_view(data + bounds[i].second, value_end - bounds[i].second));
    }
    if (!form.index()) {
        return std::nullopt;
    }
    return form;
}

// Copies every pair into the Form's buffer, so the caller's strings may go afterwards. The views
// are made in a second pass, once the buffer has stopped growing, and must walk the fields in the
// same order as the copying did.
std::optional<Form> Form::from_fields(const std::vector<std::pair<std::string, std::string>>& fields)
{
    Form form;
    std::size_t total = 0;
    for (const auto& [name, value] : fields) {
        total += name.size() + value.size();
    }
    form.m_buffer.reserve(total);
    for (const auto& [name, value] : fields) {
        form.m_buffer.insert(form.m_buffer.end(), name.begin(), name.end());
        form.m_buffer.insert(form.m_buffer.end(), value.begin(), value.end());
    }
    const char* at = form.m_buffer.data();
    for (const auto& [name, value] : fields) {
        form.m_fields.emplace_back(std::string_view(at, name.size()), std::string_view(at + name.size(), value.size()));
        at += name.size() + value.size();
    }
    if (!form.index()) {
        return std::nullopt;
    }
    return form;
}

bool Form::index()
{
    // Sorting puts equal names side by side, so comparing neighbours is enough to find a repeat.
    // Names compare byte by byte, so "Name" and "name" are two different fields.
    std::sort(m_fields.begin(), m_fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto same_name = [](const auto& a, const auto& b) { return a.first == b.first; };
    return std::adjacent_find(m_fields.begin(), m_fields.end(), same_name) == m_fields.end();
}

// The returned view points into this Form's buffer and is valid only while that buffer lives. A
// field sent with an empty value gives an empty view, an absent one nullopt.
std::optional<std::string_view> Form::value(std::string_view name) const
{
    const auto it = std::lower_bound(m_fields.begin(), m_fields.end(), name,
        [](const auto& field, std::string_view key) { return field.first < key; });
    // lower_bound stops at the first name not less than the one sought, which may be a different,
    // later name, hence the equality check.
    if (it == m_fields.end() || it->first != name) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace tavrosk::school

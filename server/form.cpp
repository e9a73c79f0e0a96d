/*
 * Turns a urlencoded body into name and value pairs that can be looked up by exact name. The body
 * is split at '&' and '=' before anything is decoded, so an escaped separator such as %26 stays
 * part of its value. Both ways of building a form end in the same check for repeated names, which
 * therefore sees decoded names.
 */
#include "server/form.h"

#include <algorithm>

namespace tavrosk {

namespace {

int hex_value(char c) {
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

std::optional<std::string> decode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both hex digits must be present: "%4" has size 2, so at i = 0 the test 2 >= 2
            // refuses it.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // Yields one raw byte, so "%C3" becomes 12 * 16 + 3 = 195; whether the bytes form
            // valid UTF-8 is not checked here.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<Form> Form::parse_urlencoded(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view part = body.substr(start, end - start);
        if (!part.empty()) {
            // Only the first '=' separates, so "a=b=c" gives "a" the value "b=c"; a part without
            // one is a name with an empty value.
            const std::size_t eq = part.find('=');
            auto name = decode_component(part.substr(0, eq));
            auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                      : decode_component(part.substr(eq + 1));
            if (!name || !value) {
                return std::nullopt;
            }
            fields.emplace_back(std::move(*name), std::move(*value));
        }
        start = end + 1;
    }
    return from_fields(std::move(fields));
}

std::optional<Form> Form::from_fields(std::vector<std::pair<std::string, std::string>> fields) {
    std::vector<std::string_view> names;
    names.reserve(fields.size());
    for (const auto& field : fields) {
        names.push_back(field.first);
    }
    // Sorting views brings equal names together while the fields keep their posted order.
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
        return std::nullopt;
    }
    Form form;
    form.m_fields = std::move(fields);
    return form;
}

std::optional<std::string_view> Form::value(std::string_view name) const {
    for (const auto& [field_name, field_value] : m_fields) {
        if (field_name == name) {
            // The view points into this form, so it must not outlive it.
            return std::string_view(field_value);
        }
    }
    return std::nullopt;
}

}  // namespace tavrosk

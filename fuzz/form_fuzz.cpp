// The service's form parser on arbitrary bodies. Beside memory faults it checks what the
// routes rely on: every name the parser reports is found again by value(), with the same value.
#include "server/transport/form.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// An independent decoding of one component (+ is a space, %XY a byte), to check the parser by.
bool decode(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1]))
                || !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                return false;
            }
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    // What the body says, read independently: its pairs decoded, or that it cannot be decoded.
    std::vector<std::pair<std::string, std::string>> pairs;
    bool decodable = true;
    std::size_t start = 0;
    while (start <= body.size() && decodable) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view pair = body.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) {
            continue;
        }
        const std::size_t equals = pair.find('=');
        std::string name;
        std::string value;
        decodable = decode(pair.substr(0, equals), name)
            && decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), value);
        pairs.emplace_back(std::move(name), std::move(value));
    }
    std::vector<std::string> names;
    for (const auto& pair : pairs) {
        names.push_back(pair.first);
    }
    std::sort(names.begin(), names.end());
    const bool repeated = std::adjacent_find(names.begin(), names.end()) != names.end();

    const auto form = tavrosk::school::Form::parse_urlencoded(body);
    // Refused exactly when a component cannot be decoded or a name comes twice.
    if (form.has_value() != (decodable && !repeated)) {
        std::abort();
    }
    if (!form) {
        return 0;
    }
    for (const auto& [name, value] : pairs) {
        const auto found = form->value(name);
        if (!found || *found != value) {
            std::abort();
        }
    }
    return 0;
}

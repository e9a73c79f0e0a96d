#pragma once

#include <span>
#include <string_view>

namespace tavrosk::school {

// A file of server/assets, built into the binary.
struct Asset {
    std::string_view path; // relative to server/assets, e.g. "painel.css"
    std::string_view bytes;
};

std::span<const Asset> assets();

} // namespace tavrosk::school

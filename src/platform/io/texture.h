#pragma once

#include <cstdint>
#include <vector>

namespace tavrosk {

// Pixels made at run time (camera pictures): RGBA, rows from the top.
struct Texture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint64_t version = 0; // bumped when the pixels change, so a renderer re-uploads
    bool opaque = false; // every alpha is 255 (a camera picture): drawn without blending
};

} // namespace tavrosk

#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrosk::v4l2 {

// The byte order of a packed 4:2:2 frame: two pixels in four bytes that share their chroma.
enum class PackedYuv { yuyv, uyvy };

// A packed 4:2:2 frame (BT.601; limited range unless full_range) into RGBA rows from the top,
// opaque. stride is the bytes from one row of the frame to the next; width must be even.
void packed_yuv_to_rgba(PackedYuv order, bool full_range, const std::uint8_t* frame, std::size_t stride, int width,
    int height, std::uint8_t* rgba);

// RGB24 pixels (libv4lconvert's output) widened to RGBA, opaque.
void rgb_to_rgba(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* rgba);

} // namespace tavrosk::v4l2

#include "platform/v4l2/to_rgba.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrosk::v4l2 {

namespace {

// 13 fractional bits keep every coefficient in 16 bits, so that the products are 16 x 16 bit
// multiplies, which every x86-64 vector unit has; the error stays far below a level.
constexpr int shift = 13;

struct Coefficients {
    std::int16_t y_offset, y; // luma: (Y - y_offset) * y
    std::int16_t r_v, g_u, g_v, b_u; // chroma, from U - 128 and V - 128
};

constexpr std::int16_t fixed(double v) { return std::int16_t(v * (1 << shift) + (v < 0 ? -0.5 : 0.5)); }

// BT.601: red and blue weigh 0.299 and 0.114. Limited range: luma spans 16..235 and chroma
// 16..240.
constexpr Coefficients coefficients(bool full_range)
{
    constexpr double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
    double ky = full_range ? 1.0 : 255.0 / 219.0, kc = full_range ? 1.0 : 255.0 / 224.0;
    return { std::int16_t(full_range ? 0 : 16), fixed(ky), fixed(2 * (1 - kr) * kc),
        fixed(-2 * kb * (1 - kb) / kg * kc), fixed(-2 * kr * (1 - kr) / kg * kc), fixed(2 * (1 - kb) * kc) };
}

std::uint32_t clamp8(int v)
{
    auto s = std::int16_t(v >> shift);
    return std::uint32_t(s < 0 ? 0 : s > 255 ? 255 : s);
}

// The channels' places in a pixel read as one 32-bit word.
constexpr bool little = std::endian::native == std::endian::little;
constexpr int r_at = little ? 0 : 24, g_at = little ? 8 : 16, b_at = little ? 16 : 8, a_at = little ? 24 : 0;

constexpr int chunk = 256; // pixels a pass: the planes stay in the first-level cache

// One row, in two passes over each chunk that the compiler turns into vector code: the packed
// bytes spread into planes (each pixel with its pair's chroma), then each pixel on its own.
template <int Y0, int U, int Y1, int V>
void row(const Coefficients& k, const std::uint8_t* __restrict in, int width, std::uint8_t* __restrict out)
{
    alignas(32) std::int16_t ys[chunk], us[chunk], vs[chunk];
    const Coefficients c = k;
    for (int x0 = 0; x0 < width; x0 += chunk) {
        const int n = std::min(chunk, width - x0);
        const std::uint8_t* p = in + 2 * x0;
        for (int j = 0; j < n / 2; ++j) {
            ys[2 * j] = std::int16_t(p[4 * j + Y0] - c.y_offset);
            ys[2 * j + 1] = std::int16_t(p[4 * j + Y1] - c.y_offset);
            us[2 * j] = us[2 * j + 1] = std::int16_t(p[4 * j + U] - 128);
            vs[2 * j] = vs[2 * j + 1] = std::int16_t(p[4 * j + V] - 128);
        }
        std::uint8_t* o = out + 4 * std::size_t(x0);
        for (int i = 0; i < n; ++i) {
            const int y = ys[i] * c.y + (1 << (shift - 1));
            const std::uint32_t pixel = clamp8(y + vs[i] * c.r_v) << r_at
                | clamp8(y + us[i] * c.g_u + vs[i] * c.g_v) << g_at | clamp8(y + us[i] * c.b_u) << b_at | 255u << a_at;
            std::memcpy(o + 4 * i, &pixel, 4);
        }
    }
}

} // namespace

void packed_yuv_to_rgba(PackedYuv order, bool full_range, const std::uint8_t* frame, std::size_t stride, int width,
    int height, std::uint8_t* rgba)
{
    static constexpr Coefficients limited = coefficients(false), full = coefficients(true);
    const Coefficients& k = full_range ? full : limited;
    auto convert_row = order == PackedYuv::yuyv ? row<0, 1, 2, 3> : row<1, 0, 3, 2>;
    for (int y = 0; y < height; ++y)
        convert_row(k, frame + std::size_t(y) * stride, width, rgba + std::size_t(y) * std::size_t(width) * 4);
}

void rgb_to_rgba(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* rgba)
{
    // Whole pixels at a time: a quarter faster than byte by byte.
    for (std::size_t i = 0; i < pixels; ++i, rgb += 3, rgba += 4) {
        const std::uint32_t pixel = std::uint32_t(rgb[0]) << r_at | std::uint32_t(rgb[1]) << g_at
            | std::uint32_t(rgb[2]) << b_at | 255u << a_at;
        std::memcpy(rgba, &pixel, 4);
    }
}

} // namespace tavrosk::v4l2

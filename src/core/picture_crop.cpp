/*
 * Resizes an RGBA picture to a given size without distorting it, by cropping the longer side
 * equally at both ends and blending neighbouring pixels.
 */
#include "core/functions_class.h"
#include "platform/ui/widgets.h"

#include <algorithm>

namespace tavrosk {

std::shared_ptr<Texture> FunctionsClass::ResampleAndCrop(const Texture& source, int targetWidth, int targetHeight)
{
    auto out = std::make_shared<Texture>();
    int sw = source.width, sh = source.height;
    // Sizes of zero or less, or a pixel buffer shorter than width * height * 4 bytes, give back a
    // new Texture with no picture in it, not a null pointer.
    if (targetWidth <= 0 || targetHeight <= 0 || sw <= 0 || sh <= 0
        || source.rgba.size() < static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * 4)
        return out;
    out->width = targetWidth;
    out->height = targetHeight;
    out->rgba.assign(static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight) * 4, 0);
    float source_aspect = float(sw) / float(sh);
    float target_aspect = float(targetWidth) / float(targetHeight);
    float scale;
    int off_x = 0, off_y = 0;
    // A source wider than the target loses columns, otherwise rows. For 400x200 into 100x100,
    // scale is 100 / 200 = 0.5 and off_x is (400 - 200) * 0.5 = 100, so columns 100 to 299 are
    // used.
    if (source_aspect > target_aspect) {
        scale = float(targetHeight) / float(sh);
        off_x = static_cast<int>((float(sw) - target_aspect * float(sh)) * 0.5f);
    } else {
        scale = float(targetWidth) / float(sw);
        off_y = static_cast<int>((float(sh) - float(sw) / target_aspect) * 0.5f);
    }
    // Reads one channel, rows stored one after another, with no bounds check: the loops below must
    // keep x and y inside the source.
    auto at = [&](int x, int y, int c) -> float {
        return source
            .rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(x)) * 4
                + static_cast<std::size_t>(c)];
    };
    for (int y = 0; y < targetHeight; ++y) {
        float fy = float(off_y) + float(y) / scale;
        int y0 = static_cast<int>(fy);
        // Float rounding can land past the last row; moving fy back too makes ty 0.
        if (y0 >= sh) {
            y0 = sh - 1;
            fy = float(sh - 1);
        }
        int y1 = std::min(y0 + 1, sh - 1);
        float ty = fy - float(y0);
        for (int x = 0; x < targetWidth; ++x) {
            float fx = float(off_x) + float(x) / scale;
            int x0 = static_cast<int>(fx);
            if (x0 >= sw) {
                x0 = sw - 1;
                fx = float(sw - 1);
            }
            int x1 = std::min(x0 + 1, sw - 1);
            float tx = fx - float(x0);
            for (int c = 0; c < 4; ++c) {
                // The four weights add up to 1. With tx 0.5 and ty 0, the result is half the left
                // pixel and half the right.
                float v = at(x0, y0, c) * (1 - ty) * (1 - tx) + at(x0, y1, c) * ty * (1 - tx)
                    + at(x1, y0, c) * (1 - ty) * tx + at(x1, y1, c) * ty * tx;
                out->rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(targetWidth)
                              + static_cast<std::size_t>(x))
                        * 4
                    + static_cast<std::size_t>(c)]
                    = static_cast<std::uint8_t>(v);
            }
        }
    }
    out->version = 1;
    return out;
}

} // namespace tavrosk

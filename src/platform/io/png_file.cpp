/*
 * Converts between PNG files and the RGBA pixels of an Image. Both directions go through a zeroed
 * png_image control block, return false with a text in error on failure, and keep no state between
 * calls.
 */
#include "platform/io/png_file.h"

#include <png.h>

#include <cstring>

namespace tavrosk {

// libpng's simplified API: one call each way, no setjmp in our code.
bool write_png(const std::string& path, const Image& image, std::string& error)
{
    // The buffer must hold exactly width * height * 4 bytes, 24 for a 2 by 3 picture, because
    // libpng gets only a pointer and cannot check its length.
    if (image.width <= 0 || image.height <= 0
        || image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
        error = "no pixels to write";
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
        error = "cannot write " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

bool read_png(const std::string& path, Image& image, std::string& error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = "cannot read " + path + ": " + png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // Sized by the format set just above, four bytes a pixel. assign keeps the vector's capacity,
    // so a caller can pass in a used buffer.
    image.rgba.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        error = "cannot decode " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

} // namespace tavrosk

#include "platform/io/media_decode.h"

#include <png.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace tavrosk::media_decode {

namespace {

// The file's first bytes, at most size of them, into head; a problem when the file cannot be
// read, is empty or does not start with magic.
std::string head_problem(
    const std::string& path, std::string& head, std::size_t size, std::string_view magic, const char* not_it)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot be read";
    head.resize(size);
    in.read(head.data(), static_cast<std::streamsize>(size));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.empty())
        return "is empty";
    if (!head.starts_with(magic))
        return not_it;
    return {};
}

} // namespace

std::string png_problem(const std::string& path)
{
    std::string head;
    if (std::string problem = head_problem(path, head, 8, std::string_view("\x89PNG\r\n\x1a\n", 8), "is not a PNG");
        !problem.empty())
        return problem;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return std::string("does not decode: ") + png.message;
    if (png.width > max_picture_side || png.height > max_picture_side) {
        std::string size = std::to_string(png.width) + " x " + std::to_string(png.height);
        png_image_free(&png);
        return "is " + size + " pixels, more than the " + std::to_string(max_picture_side)
            + " a side a picture may have";
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        std::string message = png.message;
        png_image_free(&png);
        return "does not decode (truncated or damaged): " + message;
    }
    return {};
}

std::string ogg_vorbis_problem(const std::string& path)
{
    // The first page: its header, segment table and the start of the stream's first packet.
    std::string head;
    if (std::string problem = head_problem(path, head, 64, "OggS", "is not an Ogg file"); !problem.empty())
        return problem;
    bool says_vorbis = head.find(std::string_view("\x01vorbis", 7)) != std::string::npos;
    OggVorbis_File vf;
    int opened = ov_fopen(path.c_str(), &vf);
    if (opened != 0) {
        // ov_fopen releases what it took when it fails. A file cut short within its headers
        // answers "not Vorbis" too, though its first packet says it is.
        if (opened == OV_EBADHEADER || (opened == OV_ENOTVORBIS && says_vorbis))
            return "has incomplete or damaged Vorbis headers";
        if (opened == OV_ENOTVORBIS)
            return "is an Ogg file without Vorbis sound";
        return "does not open as Ogg Vorbis (error " + std::to_string(opened) + ")";
    }
    std::array<std::int16_t, 8192> buffer;
    long long bytes = 0;
    int peak = 0;
    std::string problem;
    for (;;) {
        int section = 0;
        // Native-endian signed 16-bit samples, so the peak can be read straight from the buffer.
        long n = ov_read(&vf, reinterpret_cast<char*>(buffer.data()), static_cast<int>(sizeof buffer),
            std::endian::native == std::endian::big, 2, 1, &section);
        if (n == 0)
            break;
        if (n < 0) {
            problem = n == OV_HOLE ? "is damaged: data is missing or corrupt partway through"
                                   : "does not decode (error " + std::to_string(n) + ")";
            break;
        }
        for (long i = 0; i < n / 2; ++i)
            peak = std::max(peak, std::abs(int(buffer[std::size_t(i)])));
        bytes += n;
    }
    ov_clear(&vf);
    if (problem.empty() && bytes == 0)
        problem = "holds no sound";
    // A clip that decodes but that no child could hear is as wrong as a missing one.
    if (problem.empty() && peak < min_sound_peak * 32768) {
        char level[32];
        std::snprintf(level, sizeof level, "%.5f", peak / 32768.0);
        problem = std::string("is almost silent (its loudest sample is ") + level + " of full scale)";
    }
    return problem;
}

} // namespace tavrosk::media_decode

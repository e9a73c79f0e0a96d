#include "platform/io/media_decode.h"
#include "support/temp_content.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>

using namespace tavrosk;

namespace {

std::string content_file(const std::string& relative)
{
    std::ifstream in(std::string(TAVROSK_CONTENT_DIR) + "/" + relative, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The picture with its header claiming a size of side x side (the chunk's checksum made right,
// so only the size is wrong).
std::string claiming_size(std::string png, std::uint32_t side)
{
    for (int i = 0; i < 4; ++i)
        png[16 + i] = png[20 + i] = static_cast<char>(side >> (24 - 8 * i));
    std::uint32_t crc = crc32(png.substr(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

} // namespace

// What a content author gets wrong with a picture or a sound, each named; the real files pass.
TEST(MediaDecodeTest, NamesWhatIsWrongWithAPictureOrASound)
{
    const std::string png = content_file("pictures/apple.png");
    const std::string ogg = content_file("sounds/fx/right.ogg");
    // A 440 Hz tone peaking at 0.0003 of full scale: it decodes whole, and no one would hear it.
    const std::string hush = content_file("../tests/e2e/broken-content/sounds/almost_silent.ogg");
    ASSERT_GT(png.size(), 100u);
    ASSERT_GT(ogg.size(), 1000u);
    ASSERT_GT(hush.size(), 1000u);
    using Check = std::function<std::string(const std::string&)>;
    const Check picture = media_decode::png_problem, sound = media_decode::ogg_vorbis_problem;
    struct Case {
        const char* what;
        Check check;
        std::string bytes;
        const char* expect; // empty: decodes
    } cases[] = {
        { "a real picture", picture, png, "" },
        { "an empty picture", picture, "", "is empty" },
        { "a text named .png", picture, "just words, no pixels", "is not a PNG" },
        { "a picture cut after its header", picture, png.substr(0, 40), "does not decode" },
        { "a picture cut halfway", picture, png.substr(0, png.size() / 2), "does not decode (truncated or damaged)" },
        { "a picture cut just before its end", picture, png.substr(0, png.size() - 40), "does not decode" },
        { "a picture too large to draw", picture, claiming_size(png, 100000), "is 100000 x 100000 pixels" },
        { "a real sound", sound, ogg, "" },
        { "an empty sound", sound, "", "is empty" },
        { "a picture named .ogg", sound, png, "is not an Ogg file" },
        { "a sound cut within its headers", sound, ogg.substr(0, 200), "incomplete or damaged Vorbis headers" },
        { "a sound too quiet to hear", sound, hush, "is almost silent (its loudest sample is 0.000" },
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        dir.write("file", c.bytes);
        std::string problem = c.check(dir.file("file"));
        if (*c.expect)
            EXPECT_NE(problem.find(c.expect), std::string::npos) << c.what << ": " << problem;
        else
            EXPECT_EQ(problem, "") << c.what;
    }
}

#include "platform/v4l2/to_rgba.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "v4l2/fake_device.h"

#include <gtest/gtest.h>

#include <libv4l-plugin.h>
#include <libv4lconvert.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace tavrosk;
using namespace tavrosk::v4l2;

namespace {

struct Sample {
    int y, u, v;
    bool full_range;
    int r, g, b;
};

// BT.601's own figures: the 75 % colour bars, black and white, the full primaries, and values
// beyond the range that must clamp.
const Sample samples[] = {
    { 180, 128, 128, false, 191, 191, 191 }, // 75 % white
    { 162, 44, 142, false, 191, 191, 0 }, // yellow
    { 131, 156, 44, false, 0, 191, 191 }, // cyan
    { 112, 72, 58, false, 0, 191, 0 }, // green
    { 84, 184, 198, false, 191, 0, 191 }, // magenta
    { 65, 100, 212, false, 191, 0, 0 }, // red
    { 35, 212, 114, false, 0, 0, 191 }, // blue
    { 16, 128, 128, false, 0, 0, 0 }, // black
    { 235, 128, 128, false, 255, 255, 255 }, // white
    { 81, 90, 240, false, 255, 0, 0 }, // full red
    { 41, 240, 110, false, 0, 0, 255 }, // full blue
    { 0, 128, 128, false, 0, 0, 0 }, // under black
    { 255, 128, 128, false, 255, 255, 255 }, // over white
    { 128, 16, 16, false, 0, 255, 0 }, // chroma beyond green
    { 0, 128, 128, true, 0, 0, 0 },
    { 255, 128, 128, true, 255, 255, 255 },
    { 76, 85, 255, true, 255, 0, 0 },
    { 150, 44, 21, true, 0, 255, 0 },
    { 29, 255, 107, true, 0, 0, 255 },
};

// One pixel pair of a sample in either byte order.
std::vector<std::uint8_t> pair(PackedYuv order, const Sample& s)
{
    auto y = std::uint8_t(s.y), u = std::uint8_t(s.u), v = std::uint8_t(s.v);
    if (order == PackedYuv::yuyv)
        return { y, u, y, v };
    return { u, y, v, y };
}

TEST(PackedYuv, ColoursAreBt601sWithinALevel)
{
    for (PackedYuv order : { PackedYuv::yuyv, PackedYuv::uyvy })
        for (const Sample& s : samples) {
            SCOPED_TRACE(testing::Message() << (order == PackedYuv::yuyv ? "YUYV " : "UYVY ") << s.y << " " << s.u
                                            << " " << s.v << (s.full_range ? " full" : " limited"));
            auto in = pair(order, s);
            std::uint8_t out[8];
            packed_yuv_to_rgba(order, s.full_range, in.data(), 4, 2, 1, out);
            for (int p = 0; p < 2; ++p) {
                EXPECT_NEAR(out[4 * p], s.r, 1);
                EXPECT_NEAR(out[4 * p + 1], s.g, 1);
                EXPECT_NEAR(out[4 * p + 2], s.b, 1);
                EXPECT_EQ(out[4 * p + 3], 255);
            }
        }
}

TEST(PackedYuv, APairSharesItsChromaAndRowsFollowTheStride)
{
    // Two rows of four pixels, six padding bytes after each that must not be read as pixels.
    const int width = 4, height = 2;
    const std::size_t stride = width * 2 + 6;
    std::vector<std::uint8_t> frame(stride * height, 0xAA);
    const std::uint8_t luma[height][width] = { { 16, 126, 126, 60 }, { 200, 16, 100, 235 } };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            std::uint8_t* p = &frame[std::size_t(y) * stride + std::size_t(x) * 2];
            p[0] = luma[y][x];
            p[1] = 128; // grey: each pixel's colour is its own luma
            p[2] = luma[y][x + 1];
            p[3] = 128;
        }
    frame[1] = 240; // the first pair's U: both of its pixels turn blue, the next pair stays grey
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    packed_yuv_to_rgba(PackedYuv::yuyv, false, frame.data(), stride, width, height, rgba.data());
    auto at = [&](int x, int y, int c) {
        return int(rgba[(std::size_t(y) * width + std::size_t(x)) * 4 + std::size_t(c)]);
    };
    EXPECT_EQ(at(0, 0, 0), 0); // red keeps each pixel's own luma
    EXPECT_NEAR(at(1, 0, 0), 128, 1);
    EXPECT_GT(at(0, 0, 2), 200);
    EXPECT_EQ(at(1, 0, 2), 255);
    EXPECT_LT(at(1, 0, 1), 100);
    for (int y = 0; y < height; ++y)
        for (int x = y == 0 ? 2 : 0; x < width; ++x) {
            int expected = std::clamp(int(std::lround((luma[y][x] - 16) * 255.0 / 219.0)), 0, 255);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(at(x, y, c), expected, 1) << x << "," << y;
        }
}

// libv4lconvert's own reading of a YUYV frame, as RGB24.
std::vector<std::uint8_t> libv4lconvert_rgb(const std::vector<std::uint8_t>& yuyv, int width, int height)
{
    test::FakeDevices device;
    int fd = device.open("/fake/video0");
    libv4l_dev_ops ops {};
    ops.ioctl = [](void* io, int f, unsigned long request, void* arg) {
        return static_cast<DeviceIo*>(io)->ioctl(f, request, arg);
    };
    v4lconvert_data* data = v4lconvert_create_with_dev_ops(fd, &device, &ops);
    v4l2_format src {}, dst {};
    src.type = dst.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    src.fmt.pix = { unsigned(width), unsigned(height), V4L2_PIX_FMT_YUYV, V4L2_FIELD_NONE, unsigned(width * 2),
        unsigned(yuyv.size()), 0, 0, 0, 0, 0, 0 };
    dst.fmt.pix = { unsigned(width), unsigned(height), V4L2_PIX_FMT_RGB24, V4L2_FIELD_NONE, unsigned(width * 3),
        unsigned(width * height * 3), 0, 0, 0, 0, 0, 0 };
    std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
    int n = v4lconvert_convert(
        data, &src, &dst, const_cast<std::uint8_t*>(yuyv.data()), int(yuyv.size()), rgb.data(), int(rgb.size()));
    v4lconvert_destroy(data);
    if (n != int(rgb.size()))
        rgb.clear();
    return rgb;
}

// The byte layout is libv4lconvert's: over a sweep of every luma and chroma the two pictures
// agree. libv4lconvert reads luma as full range with coarser weights (1.5, 3/8 and 3/4, 2.016
// in place of BT.601's 1.402, 0.344 and 0.714, 1.772), so colours differ by up to 28 levels
// on saturated blue and 6 on average; greys agree exactly. A swapped channel, chroma or pair is
// off by 50 levels on average and more.
TEST(PackedYuv, ThePictureIsLibv4lconvertsUpToItsCoarserWeights)
{
    const int width = 64, height = 64;
    std::vector<std::uint8_t> yuyv(std::size_t(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &yuyv[(std::size_t(y) * width + std::size_t(x)) * 2];
            p[0] = std::uint8_t(16 + x * 219 / (width - 1));
            p[1] = std::uint8_t(x % 2 ? 16 + (y % 8) * 32 : 16 + (y / 8) * 32); // U with even pixels, V with odd
        }
    auto reference = libv4lconvert_rgb(yuyv, width, height);
    ASSERT_FALSE(reference.empty());
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    packed_yuv_to_rgba(PackedYuv::yuyv, true, yuyv.data(), std::size_t(width) * 2, width, height, rgba.data());
    for (int c = 0; c < 3; ++c) {
        int worst = 0;
        double sum = 0;
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
            int d = std::abs(int(reference[i * 3 + std::size_t(c)]) - int(rgba[i * 4 + std::size_t(c)]));
            worst = std::max(worst, d);
            sum += d;
        }
        EXPECT_LE(worst, 32) << "channel " << c;
        EXPECT_LE(sum / (width * height), 8.0) << "channel " << c;
    }
    std::vector<std::uint8_t> grey(yuyv.size()); // every luma level, no colour
    for (std::size_t i = 0; i < grey.size(); i += 2) {
        grey[i] = std::uint8_t(i / 2 % 256);
        grey[i + 1] = 128;
    }
    reference = libv4lconvert_rgb(grey, width, height);
    packed_yuv_to_rgba(PackedYuv::yuyv, true, grey.data(), std::size_t(width) * 2, width, height, rgba.data());
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(rgba[i * 4 + c], reference[i * 3 + c]) << i;
}

class FrameConverterTest : public ::testing::Test {
protected:
    // The device's format, as VIDIOC_S_FMT would leave it.
    v4l2_format format(std::uint32_t pixelformat, int width, int height, std::uint32_t quantization = 0,
        std::uint32_t colorspace = V4L2_COLORSPACE_SRGB)
    {
        v4l2_format f {};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = unsigned(width);
        f.fmt.pix.height = unsigned(height);
        f.fmt.pix.pixelformat = pixelformat;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        f.fmt.pix.quantization = quantization;
        f.fmt.pix.colorspace = colorspace;
        if (pixelformat == V4L2_PIX_FMT_YUV420) {
            f.fmt.pix.bytesperline = unsigned(width);
            f.fmt.pix.sizeimage = unsigned(width * height * 3 / 2);
        } else {
            f.fmt.pix.bytesperline = unsigned(width * 2);
            f.fmt.pix.sizeimage = unsigned(width * height * 2);
        }
        return f;
    }

    test::FakeDevices device;
    int fd = device.open("/fake/video0");
    FrameConverter convert { device, fd };
    std::vector<std::uint8_t> rgba;
};

TEST_F(FrameConverterTest, PackedYuvHonoursTheDevicesRangeAndRefusesAShortFrame)
{
    ASSERT_TRUE(convert.ok());
    const Sample black { 16, 128, 128, false, 0, 0, 0 };
    for (PackedYuv order : { PackedYuv::yuyv, PackedYuv::uyvy }) {
        std::vector<std::uint8_t> frame;
        for (int i = 0; i < 8; ++i) // 8 x 2 pixels
            for (std::uint8_t b : pair(order, black))
                frame.push_back(b);
        auto pixelformat = order == PackedYuv::yuyv ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_UYVY;
        convert.use(format(pixelformat, 8, 2));
        ASSERT_TRUE(convert.convert(frame.data(), frame.size(), rgba));
        ASSERT_EQ(rgba.size(), 8u * 2 * 4);
        EXPECT_EQ(rgba[0], 0); // limited range: 16 is black
        EXPECT_EQ(rgba[rgba.size() - 1], 255);
        for (auto full : { format(pixelformat, 8, 2, V4L2_QUANTIZATION_FULL_RANGE),
                 format(pixelformat, 8, 2, V4L2_QUANTIZATION_DEFAULT, V4L2_COLORSPACE_JPEG) }) {
            convert.use(full);
            ASSERT_TRUE(convert.convert(frame.data(), frame.size(), rgba));
            EXPECT_EQ(rgba[0], 16);
        }
        EXPECT_FALSE(convert.convert(frame.data(), frame.size() - 1, rgba));
    }
}

TEST_F(FrameConverterTest, OtherFormatsGoThroughLibv4lconvert)
{
    const int width = 8, height = 4;
    std::vector<std::uint8_t> frame(std::size_t(width) * height * 3 / 2, 128);
    std::fill(frame.begin(), frame.begin() + width * height, std::uint8_t(100));
    convert.use(format(V4L2_PIX_FMT_YUV420, width, height));
    ASSERT_TRUE(convert.convert(frame.data(), frame.size(), rgba)) << convert.error();
    ASSERT_EQ(rgba.size(), std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i], 100);
        ASSERT_EQ(rgba[i + 1], 100);
        ASSERT_EQ(rgba[i + 2], 100);
        ASSERT_EQ(rgba[i + 3], 255);
    }
}

} // namespace

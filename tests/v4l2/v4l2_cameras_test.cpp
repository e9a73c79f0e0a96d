/*
 * Runs V4l2Cameras against a fake device, then against plain directories that hold no video
 * device. The fixture gives the fake away to the camera object but keeps a raw pointer to it, so a
 * test can change its size limits, busy state or presence in mid-run. Streaming tests open, play,
 * then poll until the frame count rises. Failures show up as an empty or stopped stream together
 * with a line in the log.
 */
#include "platform/io/log.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "support/temp_content.h"
#include "v4l2/fake_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tavrosk;
using namespace tavrosk::v4l2;

namespace {

class V4l2Test : public ::testing::Test {
protected:
    V4l2Test()
    {
        log.set_echo(false);
        auto fake = std::make_unique<test::FakeDevices>();
        // Must come before the move below, which leaves fake null.
        device = fake.get();
        cameras = std::make_unique<V4l2Cameras>(log, std::move(fake));
    }
    // Polls as the frame loop does until the stream has a frame (or has ended).
    bool frame_arrives(CameraStream& stream, std::uint64_t after = 0)
    {
        // Gives up after 2000 tries with a 1 ms sleep each, so about two seconds at least, or at
        // once when the stream stops playing.
        for (int i = 0; i < 2000 && stream.playing(); ++i) {
            cameras->poll(0);
            // Strictly greater, so passing the current count waits for a newer frame.
            if (stream.frames() > after)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Declared before cameras, so it is destroyed after the object that logs to it.
    Log log;
    test::FakeDevices* device = nullptr;
    std::unique_ptr<V4l2Cameras> cameras;
};

TEST_F(V4l2Test, ListsCaptureDevicesFacingTheUserAndTellsTwinsApart)
{
    // Shares its name with the node the fake already has, which forces the numbered suffix.
    device->nodes.push_back({ "/fake/video2", "Fake Cam" });
    auto list = cameras->devices();
    ASSERT_EQ(list.size(), 2u); // the metadata node is no camera
    EXPECT_EQ(list[0].name, "Fake Cam");
    EXPECT_EQ(list[1].name, "Fake Cam #2");
    EXPECT_TRUE(list[0].front_facing && list[1].front_facing);
}

TEST_F(V4l2Test, FramesArriveConvertedToRgbaInTheStreamsTexture)
{
    auto stream = cameras->open("Fake Cam", 64, 48);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->width(), 64);
    EXPECT_EQ(stream->height(), 48);
    int signals = 0;
    stream->on_new_frame = [&] { ++signals; };
    EXPECT_FALSE(stream->playing());
    stream->play();
    ASSERT_TRUE(frame_arrives(*stream));
    const Texture& t = *stream->texture();
    EXPECT_EQ(t.width, 64);
    EXPECT_EQ(t.height, 48);
    ASSERT_EQ(t.rgba.size(), 64u * 48 * 4);
    // A grey YUYV frame is grey in RGBA, opaque, all over.
    std::uint8_t grey = t.rgba[0];
    // Four bytes per pixel; comparing with the first pixel's red also proves that the whole
    // picture has one shade.
    for (std::size_t i = 0; i < t.rgba.size(); i += 4) {
        ASSERT_EQ(t.rgba[i + 1], grey);
        ASSERT_EQ(t.rgba[i + 2], grey);
        ASSERT_EQ(t.rgba[i + 3], 255);
    }
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(t.version, stream->frames());
    ASSERT_TRUE(frame_arrives(*stream, stream->frames())); // and the next one
    EXPECT_EQ(signals, 2);
    stream->stop();
    EXPECT_FALSE(stream->playing());
    std::uint64_t seen = stream->frames();
    cameras->poll(0);
    EXPECT_EQ(stream->frames(), seen);
    stream->play(); // again after a stop
    // The threshold is the count from before the restart, so an old frame cannot satisfy it.
    EXPECT_TRUE(frame_arrives(*stream, seen));
}

TEST_F(V4l2Test, TheDeviceGivesTheSizeItHas)
{
    device->max_width = 320;
    device->max_height = 240;
    auto stream = cameras->open("Fake Cam"); // the default size is larger
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->width(), 320);
    EXPECT_EQ(stream->height(), 240);
}

TEST_F(V4l2Test, AnUnpluggedCameraEndsItsPictureWithALogLine)
{
    auto stream = cameras->open("Fake Cam", 32, 16);
    ASSERT_TRUE(stream);
    stream->play();
    ASSERT_TRUE(frame_arrives(*stream));
    // A copy, so the later comparison is not the texture against itself.
    auto pixels = stream->texture()->rgba;
    device->vanish();
    // frame_arrives would return at once here, since a frame was already counted; this loop waits
    // for playing to end.
    for (int i = 0; i < 2000 && stream->playing(); ++i) {
        cameras->poll(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(stream->playing());
    EXPECT_TRUE(log.contains("camera Fake Cam stopped: the camera was unplugged"));
    EXPECT_EQ(stream->texture()->rgba, pixels); // the last frame stays, no garbage
    stream->play(); // the device is gone: a log line, no picture
    EXPECT_FALSE(stream->playing());
    EXPECT_TRUE(log.contains("camera Fake Cam cannot start"));
    EXPECT_TRUE(cameras->devices().empty());
}

TEST_F(V4l2Test, ABusyOrMissingCameraDoesNotOpen)
{
    device->busy = true;
    EXPECT_FALSE(cameras->open("Fake Cam"));
    EXPECT_TRUE(log.contains("camera Fake Cam cannot be opened: it is in use by another program"));
    // The device is still busy, yet the unknown name is what gets reported.
    EXPECT_FALSE(cameras->open("Other Cam"));
    EXPECT_TRUE(log.contains("no camera named Other Cam"));
}

TEST(V4l2System, FilesThatAreNoVideoDevicesAreNoCameras)
{
    test::TempDir dir;
    Log log;
    log.set_echo(false);
    V4l2Cameras none(log, system_io(dir.file("missing")));
    EXPECT_TRUE(none.devices().empty());
    // The name looks like a video node, but it is a regular file.
    dir.write("video0", "not a device");
    V4l2Cameras files(log, system_io(dir.path()));
    EXPECT_TRUE(files.devices().empty());
    EXPECT_FALSE(files.open("video0"));
    EXPECT_TRUE(log.contains("no camera named video0"));
}

} // namespace

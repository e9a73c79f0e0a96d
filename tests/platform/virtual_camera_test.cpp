/*
 * Tests cameras that are really folders of pictures with an optional settings file. Each test
 * writes such folders to a temporary place, opens a camera by name and, where frames matter,
 * drives it by passing times to poll, so nothing waits on a real clock. Errors are looked for in
 * the log, which the fixture shares with the cameras.
 */
#include "platform/io/log.h"
#include "platform/io/png_file.h"
#include "platform/io/virtual_camera.h"
#include "support/temp_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

using namespace tavrosk;

namespace {

// The red value tells the test which picture is showing; the other channels stay at 255, so the
// picture is opaque. Folders in the name are made first, since the camera folder may not exist
// yet.
void picture(const test::TempDir& dir, const std::string& name, int w, int h, std::uint8_t red)
{
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    Image image { w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255) };
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
        image.rgba[i] = red;
    std::string error;
    ASSERT_TRUE(write_png(dir.file(name), image, error)) << error;
}

class VirtualCameraTest : public ::testing::Test {
protected:
    VirtualCameraTest() { log.set_echo(false); }
    test::TempDir dir;
    Log log;
};

TEST_F(VirtualCameraTest, EachSubfolderIsACameraWithItsSettings)
{
    // Written out of order on purpose of the check below: the list comes back sorted by folder,
    // a-front first. One bad line leaves out the whole d-bad camera, and the log gives the file
    // and line.
    dir.write("b-back/camera.txt", "# the room\nname: Back camera\nfacing: back\n");
    dir.write("a-front/camera.txt", "name: Front camera\nfacing: front\nrotation: 90\nmirrored: yes\nfps: 2\n");
    dir.write("c-plain/readme", "");
    dir.write("d-bad/camera.txt", "rotation: 45\n");
    VirtualCameras cameras(dir.path(), log);
    auto list = cameras.devices();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Front camera");
    EXPECT_TRUE(list[0].front_facing);
    EXPECT_EQ(list[1].name, "Back camera");
    EXPECT_FALSE(list[1].front_facing);
    EXPECT_EQ(list[2].name, "c-plain"); // no settings: the folder's name, facing away
    EXPECT_TRUE(log.contains("virtual camera left out: " + dir.file("d-bad") + "/camera.txt:1:"));

    auto front = cameras.open("Front camera", 1080, 1920);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->rotation(), 90);
    EXPECT_TRUE(front->mirrored_vertically());
    // Without pictures it has the size asked for, and no frames.
    EXPECT_EQ(front->width(), 1080);
    EXPECT_EQ(front->height(), 1920);
    front->play();
    EXPECT_FALSE(cameras.poll(0));
    EXPECT_EQ(front->frames(), 0u);
    EXPECT_EQ(cameras.open("Side camera"), nullptr);
    EXPECT_TRUE(log.contains("no camera named Side camera"));
}

TEST_F(VirtualCameraTest, SettingsLinesItDoesNotUnderstandAreRefused)
{
    // One line for each way to fail: an unknown word, a number that is not accepted, text for a
    // number, a rate too low or too high, an empty value, an unknown key and a missing colon.
    const char* bad[] = { "facing: up", "rotation: 45", "rotation: ninety", "mirrored: maybe", "fps: 0", "fps: 500",
        "name:", "colour: red", "no colon" };
    for (const char* line : bad) {
        dir.write("cam/camera.txt", std::string(line) + "\n");
        VirtualCameras::Settings s;
        std::string error;
        EXPECT_FALSE(VirtualCameras::read_settings(dir.file("cam"), s, error)) << line;
    }
}

TEST_F(VirtualCameraTest, PicturesPlayInTurnOnTheFrameClock)
{
    dir.write("cam/camera.txt", "fps: 4\n");
    picture(dir, "cam/1.png", 8, 6, 10);
    picture(dir, "cam/2.png", 8, 6, 20);
    picture(dir, "cam/3.png", 8, 6, 30);
    VirtualCameras cameras(dir.path(), log);
    auto cam = cameras.open("cam");
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->width(), 8); // the pictures' size, before the first frame
    EXPECT_EQ(cameras.next_frame_time(0), std::numeric_limits<double>::infinity()); // not playing
    int signals = 0;
    cam->on_new_frame = [&] { ++signals; };
    cam->play();
    EXPECT_EQ(cameras.next_frame_time(10), 10);
    std::vector<int> reds;
    // Steps of 0.125 are exact in binary, so t lands on each quarter second without rounding
    // error. The bound of 11.01 lets in t = 11, giving nine polls of which five bring a new
    // picture.
    for (double t = 10; t < 11.01; t += 0.125)
        if (cameras.poll(t))
            reds.push_back(cam->texture()->rgba[0]);
    // 4 a second from the first poll: 10, 10.25, 10.5, 10.75, 11.
    EXPECT_EQ(reds, (std::vector<int> { 10, 20, 30, 10, 20 }));
    EXPECT_EQ(signals, 5);
    EXPECT_EQ(cam->texture()->version, 5u);
    // Frames keep to the grid set by the first poll: the one after 11 is due at 11.25, not a
    // quarter second after the time asked about.
    EXPECT_DOUBLE_EQ(cameras.next_frame_time(11.1), 11.25);
    cam->stop();
    EXPECT_FALSE(cameras.poll(12));
    EXPECT_EQ(cameras.next_frame_time(12), std::numeric_limits<double>::infinity());
}

TEST_F(VirtualCameraTest, PicturesThatGoAwayEndThePictureWithALogLine)
{
    picture(dir, "cam/1.png", 4, 4, 1);
    picture(dir, "cam/2.png", 4, 4, 2);
    VirtualCameras cameras(dir.path(), log);
    auto cam = cameras.open("cam");
    cam->play();
    ASSERT_TRUE(cameras.poll(0));
    // The first picture is already showing. The second is read only when its turn comes, so
    // removing the folder makes the next poll fail.
    std::filesystem::remove_all(dir.file("cam"));
    EXPECT_FALSE(cameras.poll(1));
    EXPECT_FALSE(cam->playing());
    EXPECT_TRUE(log.contains("camera cam stopped: cannot read"));
    EXPECT_EQ(cam->texture()->rgba[0], 1); // the last picture stays
    // A root folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(VirtualCameras(dir.file("nothing"), log).devices().empty());
}

} // namespace

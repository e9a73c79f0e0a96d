// The camera previews on cameras of a folder (settings files only, or a picture each), and
// the photo step's pages and exits.
#include "games/small_scene.h"

#include "camera/preview.h"
#include "core/data_model.h"
#include "platform/io/png_file.h"
#include "platform/io/virtual_camera.h"

#include <cstdlib>

namespace tavrosk::test {
namespace {

// Runs the phone and webcam previews on virtual cameras read from a temporary folder, and the
// photo step on a scene of its own. For the previews a test first writes camera folders, then
// opens the scene, where both scripts pick their device, and compares device, texture, rotation
// and caption. The photo tests turn the pages, leave through either exit and read the time and
// done count from the shared DataModel, which outlives a reopened scene. The last test checks the
// naming of screenshots without any scene.
constexpr const char* preview_scene = R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
  {"name": "Holder", "rect": {"fill": true}, "aspect": {"mode": "envelope_parent"}, "children": [
    {"name": "Background", "rect": {"fill": true}, "raw_image": {}}]},
  {"name": "Display", "rect": {"size": [400, 300]}, "raw_image": {}},
  {"name": "StartStop", "children": [{"name": "Text", "label": {"text": "?"}}]}]},
  {"name": "Phone", "behaviours": [{"class": "phoneCamera", "fields": {"background": "Canvas/Holder/Background",
    "fit": "Canvas/Holder"}}]},
  {"name": "Web", "behaviours": [{"class": "webcam", "fields": {"display": "Canvas/Display",
    "startStopText": "Canvas/StartStop/Text"}}]}
]})";

class Previews : public SmallSceneTest {
protected:
    // One camera folder a line of settings ("a|facing: front" and so on).
    void cameras(std::initializer_list<std::pair<const char*, const char*>> list)
    {
        for (const auto& [folder, settings] : list)
            m_folder.write(std::string(folder) + "/camera.txt", settings);
        m_cameras = std::make_unique<VirtualCameras>(m_folder.path(), m_log);
        m_log.set_echo(false);
        // m_camera merely points at what m_cameras owns. The previews pick their device as the
        // scene opens, so cameras() has to run before open().
        m_camera = m_cameras.get();
    }
    phoneCamera& phone() { return get<phoneCamera>("Phone"); }
    webcam& web() { return get<webcam>("Web"); }
    std::string label() { return get<Label>("Canvas/StartStop/Text").text; }

    // VirtualCameras is built from the folder and the log, so it is declared after them and
    // destroyed first.
    TempDir m_folder;
    Log m_log;
    std::unique_ptr<VirtualCameras> m_cameras;
};

TEST_F(Previews, WithoutCamerasNeitherPreviewPlays)
{
    open(preview_scene);
    EXPECT_FALSE(phone().camAvailable);
    EXPECT_EQ(log_count("Nenhuma câmera detectada."), 1u);
    EXPECT_FALSE(web().tex);
    // The scene's own text is a question mark, so this caption was written by the webcam script
    // even though it found no device.
    EXPECT_EQ(label(), "Play Camera");
    web().SwapCam_Clicked();
    EXPECT_EQ(web().currentCamIndex, 0);
    web().StartStopCam_clicked();
    EXPECT_FALSE(web().tex);
}

TEST_F(Previews, ThePhonePreviewTakesTheLastFrontCamera)
{
    // b has no facing line and does not count as facing the user; of the two front cameras, a and
    // c, the later one wins.
    cameras({ { "a", "name: Front A\nfacing: front\n" }, { "b", "name: Back\n" },
        { "c", "name: Front C\nfacing: front\nrotation: 90\nmirrored: yes\n" } });
    open(preview_scene);
    ASSERT_TRUE(phone().camAvailable);
    EXPECT_EQ(phone().backCam->device_name(), "Front C");
    EXPECT_TRUE(phone().backCam->playing());
    EXPECT_EQ(get<RawImage>("Canvas/Holder/Background").texture, phone().backCam->texture());
    // Upright, unmirrored, in the picture's ratio (a camera without pictures has the size asked
    // for: the screen's).
    EXPECT_EQ(at("Canvas/Holder/Background").local_rotation(), (Vec3 { 0, 0, -90 }));
    // The camera's 90 degrees are met with -90 and its mirroring with -1 on y. The ratio below
    // stays 1080 / 1920 = 0.5625; the rotation does not swap its sides.
    EXPECT_EQ(at("Canvas/Holder/Background").local_scale(), (Vec3 { 1, -1, 1 }));
    EXPECT_FLOAT_EQ(get<AspectRatioFitter>("Canvas/Holder").aspect_ratio, 1080.0f / 1920.0f);
}

TEST_F(Previews, AHiddenPhonePreviewLetsItsCameraGo)
{
    // Another preview of the scene (the photo step's) may then open the same device.
    cameras({ { "a", "facing: front\n" } });
    open(preview_scene);
    ASSERT_TRUE(phone().camAvailable);
    at("Phone").set_shown(false);
    // backCam stays set while the object is hidden; it is stopped, not dropped, and plays again
    // once Phone is shown.
    EXPECT_FALSE(phone().backCam->playing());
    at("Phone").set_shown(true);
    EXPECT_TRUE(phone().backCam->playing());
}

TEST_F(Previews, ThePhonePreviewNeedsACameraFacingTheUser)
{
    cameras({ { "a", "name: Back\n" } });
    open(preview_scene);
    EXPECT_FALSE(phone().camAvailable);
    EXPECT_EQ(log_count("Não foi possível encontrar a câmera."), 1u);
}

TEST_F(Previews, TheWebcamStartsStopsAndSwaps)
{
    cameras({ { "a", "name: One\nrotation: 90\nmirrored: yes\n" }, { "b", "name: Two\n" }, { "c", "name: Three\n" } });
    open(preview_scene);
    ASSERT_TRUE(web().tex);
    EXPECT_EQ(web().tex->device_name(), "One");
    EXPECT_EQ(label(), "Stop Camera");
    // The z angle is the camera's rotation less 270: 90 gives -180 for One, and 0 gives -270 for
    // Two below.
    EXPECT_EQ(at("Canvas/Display").local_rotation(), (Vec3 { 0, 0, -180 }));
    EXPECT_EQ(at("Canvas/Display").local_scale(), (Vec3 { 1, 1, 1 })); // mirroring is left as it is
    web().SwapCam_Clicked();
    EXPECT_EQ(web().tex->device_name(), "Two");
    EXPECT_EQ(at("Canvas/Display").local_rotation(), (Vec3 { 0, 0, -270 }));
    web().SwapCam_Clicked();
    EXPECT_EQ(web().currentCamIndex, 2);
    web().SwapCam_Clicked();
    EXPECT_EQ(web().currentCamIndex, 0);
    EXPECT_EQ(web().tex->device_name(), "One");
    web().StartStopCam_clicked();
    EXPECT_FALSE(web().tex);
    EXPECT_FALSE(get<RawImage>("Canvas/Display").texture);
    EXPECT_EQ(label(), "Play Camera");
    web().SwapCam_Clicked(); // stopped: only the index moves
    EXPECT_EQ(web().currentCamIndex, 1);
    EXPECT_FALSE(web().tex);
    EXPECT_EQ(label(), "Play Camera");
    // This swap comes after a wait: index 1 becomes 2 although the camera is still stopped.
    web().StartLateCall();
    seconds(2.05);
    EXPECT_EQ(web().currentCamIndex, 2);
}

TEST_F(Previews, NewPicturesReachThePreviewsTexture)
{
    cameras({ { "a", "facing: front\nfps: 10\n" } });
    // 4 by 2 pixels at 4 bytes each make 32 bytes, and the ratio expected below is 4 / 2 = 2.
    Image picture { 4, 2, std::vector<std::uint8_t>(32, 200) };
    std::string error;
    ASSERT_TRUE(write_png(m_folder.file("a/1.png"), picture, error)) << error;
    open(preview_scene);
    frame();
    const auto& texture = get<RawImage>("Canvas/Holder/Background").texture;
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 4);
    EXPECT_EQ(texture->rgba, picture.rgba);
    EXPECT_FLOAT_EQ(get<AspectRatioFitter>("Canvas/Holder").aspect_ratio, 2.0f);
}

// The pages lie one level deeper than the titles, under Inner, while the script is given just the
// roots Pages and Titles.
constexpr const char* photo_scene = R"({"objects": [
  {"name": "Loading", "shown": false},
  {"name": "Popup", "shown": false, "children": [
    {"name": "a"}, {"name": "b"}, {"name": "c"}, {"name": "Box", "children": [{"name": "Msg", "label": {}}]}]},
  {"name": "Services", "behaviours": [{"class": "FunctionsClass", "fields": {"loading": "Loading", "popupErro": "Popup"}}]},
  {"name": "Pages", "children": [{"name": "Inner", "children": [
    {"name": "P0"}, {"name": "P1", "shown": false}, {"name": "P2", "shown": false}]}]},
  {"name": "Titles", "children": [{"name": "T0"}, {"name": "T1", "shown": false}, {"name": "T2", "shown": false}]},
  {"name": "Snap", "behaviours": [{"class": "CaptureAndSave"}]},
  {"name": "Photo", "behaviours": [{"class": "Photo_scene", "fields": {"loading": "Loading", "telas_grp": "Pages",
    "title": "Titles", "snapShot": "Snap", "Functions": "Services"}}]}
]})";

class Photo : public SmallSceneTest {
protected:
    void SetUp() override
    {
        // Cleared before opening, because the done count is worked out from the stored times: a
        // left-over ar_tempoC would turn the expected 2 into 3.
        model() = DataModel();
        open(photo_scene);
    }
    void TearDown() override { model() = DataModel(); }
    Photo_scene& photo() { return get<Photo_scene>("Photo"); }
    std::string shown_page()
    {
        std::string s;
        // A page counts only together with its title: P1 beside T2 adds nothing, and two matching
        // pairs at once would give a text such as 01.
        for (int i = 0; i < 3; ++i)
            if (at("Pages/Inner/P" + std::to_string(i)).shown() && at("Titles/T" + std::to_string(i)).shown())
                s += std::to_string(i);
        return s;
    }
};

TEST_F(Photo, ThePagesGoRound)
{
    EXPECT_EQ(shown_page(), "0");
    const char* after[] = { "1", "2", "0", "1" };
    for (const char* want : after) {
        photo().ClickNEXT();
        EXPECT_EQ(shown_page(), want);
    }
    // Four steps round three pages end on 4 mod 3 = 1.
    EXPECT_EQ(photo().vez, 1);
}

TEST_F(Photo, LeavingSetsTheVisitsTimeAndTheDoneCountFromTheTimes)
{
    seconds(40);
    photo().back_menu();
    EXPECT_EQ(model().ar_tempoB, 40);
    // A single visit on a fresh record gives 2, so the count is set from the times and not raised
    // by one.
    EXPECT_EQ(model().ar_feitas, 2);
    EXPECT_TRUE(at("Loading").shown());
    EXPECT_FALSE(get<FunctionsClass>("Services").StartCount);
    // A later visit of 5 seconds replaces the time; a recorded ar_tempoC sets the count to 3.
    open(photo_scene);
    // ar_tempoB still holds the first visit's 40 here, so a save that added would give 45 and not
    // 5.
    model().ar_tempoC = 9;
    seconds(5);
    photo().main_menu();
    EXPECT_EQ(model().ar_tempoB, 5);
    EXPECT_EQ(model().ar_feitas, 3);
}

TEST_F(Photo, ShotsOnAPlatformWithoutScreenAreLoggedNotLost)
{
    photo().TakeAShot();
    EXPECT_EQ(log_count(">>>>>> Fotografei"), 1u);
    EXPECT_EQ(log_count("photo not saved"), 1u);
    photo().StartCaptureIt();
    EXPECT_EQ(log_count("Fotografei <<<<<< "), 0u); // after the frame
    frame();
    EXPECT_EQ(log_count("Fotografei <<<<<< "), 1u);
}

TEST(PhotoNames, ScreenshotsAreNamedByTheLocalTime)
{
    // Fixes the local zone so the name does not depend on the machine, and tzset() makes the C
    // library take it up. The stamp lies 32730 seconds into its UTC day, which is 9 hours, 5
    // minutes and 30 seconds.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(Photo_scene::screenshot_name(1702890330), "Screenshot18-12-2023-09-05-30.png");
}

} // namespace
} // namespace tavrosk::test

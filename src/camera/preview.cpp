/*
 * Shows live camera pictures, saves screen captures, and closes the photo step with its
 * bookkeeping. The two preview behaviours each hold a shared camera stream: one opens it at start
 * and corrects the picture per frame, the other opens and drops it as buttons are pressed.
 * Photo_scene takes pictures by two routes, through CaptureAndSave or its own CaptureIt routine,
 * and both end in the engine's capture service. Its exits share leave, which writes the timings to
 * the data model before asking for the save and the next scene.
 */
#include "camera/preview.h"
#include "platform/behaviours/registry.h"

#include "camera/scene_objects.h"
#include "core/data_model.h"
#include "platform/engine/engine.h"

#include <chrono>
#include <ctime>

namespace tavrosk {

using namespace activity;

namespace {

// An engine without a camera service gives an empty list, so callers that find a device in the
// list can use engine().camera() without testing it again.
std::vector<CameraDevice> cameras_of(Engine& engine)
{
    return engine.camera() ? engine.camera()->devices() : std::vector<CameraDevice> {};
}

std::string local_time(std::time_t when, const char* format)
{
    std::tm tm {};
    localtime_r(&when, &tm);
    char text[64];
    // strftime returns 0 when the text does not fit the 64 characters, and the caller then gets an
    // empty string.
    return std::strftime(text, sizeof text, format, &tm) ? text : "";
}

} // namespace

// --- phoneCamera -------------------------------------------------------------------------

void phoneCamera::describe(Binder<phoneCamera>& b)
{
    b.field("camAvailable", &phoneCamera::camAvailable)
        .field("background", &phoneCamera::background)
        .required()
        .field("fit", &phoneCamera::fit)
        .required();
}

void phoneCamera::start()
{
    auto devices = cameras_of(engine());
    if (devices.empty()) {
        engine().log().line("Nenhuma câmera detectada.");
        return;
    }
    Vec2 screen = engine().screen_size();
    for (const auto& d : devices)
        if (d.front_facing)
            if (auto opened = engine().camera()->open(d.name, int(screen.x), int(screen.y)))
                backCam = std::move(opened); // a later front camera replaces an earlier one
    if (!backCam) {
        engine().log().line("Não foi possível encontrar a câmera.");
        return;
    }
    backCam->play();
    if (RawImage* raw = background.get())
        raw->texture = backCam->texture();
    camAvailable = true;
}

void phoneCamera::frame()
{
    if (!camAvailable || !backCam)
        return;
    // A height of 0 would divide by zero, so the old ratio stays until the stream reports a size;
    // 1280 by 720 gives about 1.78.
    if (AspectRatioFitter* f = fit.get(); f && backCam->height() > 0)
        f->aspect_ratio = float(backCam->width()) / float(backCam->height());
    if (Object* o = background.object()) {
        o->set_local_scale(backCam->mirrored_vertically() ? Vec3 { 1, -1, 1 } : Vec3 { 1, 1, 1 });
        // The picture is turned back by the stream's own angle: a rotation of 90 becomes -90 about
        // z.
        o->set_local_rotation({ 0, 0, -float(backCam->rotation()) });
    }
}

void phoneCamera::on_disable()
{
    if (backCam)
        backCam->stop();
}

void phoneCamera::on_enable()
{
    if (camAvailable && backCam)
        backCam->play();
}

// --- webcam ------------------------------------------------------------------------------

void webcam::describe(Binder<webcam>& b)
{
    b.field("currentCamIndex", &webcam::currentCamIndex)
        .field("display", &webcam::display)
        .required()
        .field("startStopText", &webcam::startStopText)
        .required()
        .op("StartStopCam_clicked", &webcam::StartStopCam_clicked)
        .op("SwapCam_Clicked", &webcam::SwapCam_Clicked)
        .op("StopWebCam", &webcam::StopWebCam)
        .op("LateCall", &webcam::StartLateCall);
}

void webcam::start() { StartStopCam_clicked(); }

// tex decides which way the button works: a held stream is stopped, otherwise the camera at
// currentCamIndex is opened. start goes through here too, so the preview tries to open without a
// press.
void webcam::StartStopCam_clicked()
{
    if (tex) {
        StopWebCam();
        return;
    }
    auto devices = cameras_of(engine());
    if (currentCamIndex >= 0 && std::size_t(currentCamIndex) < devices.size())
        tex = engine().camera()->open(devices[std::size_t(currentCamIndex)].name);
    if (!tex) {
        // No camera to open: the preview stays stopped, ready for a press once one is there.
        if (Label* l = startStopText.get())
            l->text = "Play Camera";
        return;
    }
    if (RawImage* raw = display.get())
        raw->texture = tex->texture();
    // The angle is taken relative to 270: a stream rotated by 270 is shown unturned, one rotated
    // by 90 is turned by -180.
    if (Object* o = display.object())
        o->set_local_rotation({ 0, 0, float(tex->rotation() - 270) });
    if (Label* l = startStopText.get())
        l->text = "Stop Camera";
    tex->play();
}

void webcam::StopWebCam()
{
    if (RawImage* raw = display.get())
        raw->texture.reset();
    if (tex)
        tex->stop();
    tex.reset();
    if (Label* l = startStopText.get())
        l->text = "Play Camera";
}

void webcam::SwapCam_Clicked()
{
    auto devices = cameras_of(engine());
    if (devices.empty())
        return;
    // Wraps round after the last camera: with two devices 0 goes to 1 and 1 back to 0. A negative
    // index counts as 0 first, since converting it to size_t would give a huge number.
    currentCamIndex = int((std::size_t(std::max(currentCamIndex, 0)) + 1) % devices.size());
    // A stopped preview only remembers the new index and opens that camera at the next start.
    if (tex) {
        StopWebCam();
        StartStopCam_clicked();
    }
}

void webcam::StartLateCall() { start_routine(LateCall(), "LateCall"); }

Routine webcam::LateCall()
{
    co_await wait_seconds(2);
    SwapCam_Clicked();
}

// --- CaptureAndSave ----------------------------------------------------------------------

void CaptureAndSave::describe(Binder<CaptureAndSave>&) { }

bool CaptureAndSave::CaptureAndSaveToAlbum(int, int, int, int)
{
    CaptureService* capture = engine().capture();
    if (!capture) {
        engine().log().line("photo not saved: this platform has no photo album");
        return false;
    }
    auto now = std::chrono::system_clock::now();
    // The remainder by 1000 keeps the part within the second: 5042 gives 42, which is padded to
    // the suffix -042.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char millis[8];
    std::snprintf(millis, sizeof millis, "-%03d", int(ms));
    // Two shots within a second keep both pictures.
    std::string name
        = "Tavrosk-" + local_time(std::chrono::system_clock::to_time_t(now), "%Y-%m-%d-%H-%M-%S") + millis + ".png";
    std::string error;
    if (!capture->capture_png(name, error)) {
        engine().log().line("photo not saved: " + error);
        return false;
    }
    return true;
}

// --- Photo_scene -------------------------------------------------------------------------

void Photo_scene::describe(Binder<Photo_scene>& b)
{
    b.field("loading", &Photo_scene::loading)
        .required()
        .field("telas_grp", &Photo_scene::telas_grp)
        .required()
        .field("title", &Photo_scene::title)
        .required()
        .field("vez", &Photo_scene::vez)
        .field("snapShot", &Photo_scene::snapShot)
        .required()
        .field("Functions", &Photo_scene::Functions)
        .required()
        .op("ClickNEXT", &Photo_scene::ClickNEXT)
        .op("TakeAShot", &Photo_scene::TakeAShot)
        .op("back_menu", &Photo_scene::back_menu)
        .op("main_menu", &Photo_scene::main_menu)
        .op("CaptureIt", &Photo_scene::StartCaptureIt)
        .loads("ar-menu")
        .loads("menu");
}

void Photo_scene::start()
{
    if (FunctionsClass* f = Functions.get())
        f->ChangeTimer();
    vez = 0;
}

void Photo_scene::ClickNEXT()
{
    Object* pages = child(telas_grp, { 0 });
    show(child(pages, { vez }), false);
    // vez runs 0, 1, 2 and then back to 0. Page and title share the index, so their children must
    // stand in the same order.
    int next = vez > 1 ? 0 : vez + 1;
    show(child(pages, { next }), true);
    show(child(title, { vez }), false);
    show(child(title, { next }), true);
    vez = next;
}

void Photo_scene::TakeAShot()
{
    engine().log().line(">>>>>> Fotografei");
    Vec2 screen = engine().screen_size();
    if (CaptureAndSave* s = snapShot.get())
        s->CaptureAndSaveToAlbum(0, 0, int(screen.x), int(screen.y));
}

void Photo_scene::leave(const std::string& scene)
{
    DataModel& m = model();
    FunctionsClass* f = Functions.get();
    m.ar_tempoB = f ? f->MeuTimer : 0; // this visit's time replaces the earlier ones
    // The tests run upwards, so the latest activity with recorded time wins: 0 for A, 40 for B and
    // 0 for C give 2. With no time at all ar_feitas keeps its value.
    if (m.ar_tempoA > 0)
        m.ar_feitas = 1;
    if (m.ar_tempoB > 0)
        m.ar_feitas = 2;
    if (m.ar_tempoC > 0)
        m.ar_feitas = 3;
    if (f)
        f->ChangeTimer();
    show(loading, true);
    // With a FunctionsClass the scene name is handed to Save; without one the scene is loaded
    // directly and no save is asked for.
    if (f)
        f->Save(scene, true);
    else
        engine().load_scene(scene);
}

std::string Photo_scene::screenshot_name(std::time_t when)
{
    return "Screenshot" + local_time(when, "%d-%m-%Y-%H-%M-%S") + ".png";
}

void Photo_scene::StartCaptureIt() { start_routine(CaptureIt(), "CaptureIt"); }

Routine Photo_scene::CaptureIt()
{
    // The name is built before the wait, so it carries the time of the request and not of the
    // drawn frame.
    std::string name = screenshot_name(std::time(nullptr));
    // The frame is taken once it has been drawn, as a screenshot of the screen at this moment.
    co_await end_of_frame();
    std::string error;
    if (!engine().capture())
        engine().log().line("screenshot not written: this platform has no screen to take");
    else if (!engine().capture()->capture_png(name, error))
        engine().log().line("screenshot not written: " + error);
    engine().log().line("Fotografei <<<<<< ");
}

} // namespace tavrosk

#pragma once

#include "core/functions_class.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/io/camera.h"
#include "platform/ui/widgets.h"

#include <memory>

namespace tavrosk {

// The live picture of the front camera (the last one listed that faces the user), kept upright,
// unmirrored and in its aspect ratio every frame.
class phoneCamera : public Behaviour {
public:
    static constexpr const char* kind = "phoneCamera";
    static void describe(Binder<phoneCamera>& b);

    bool camAvailable = false;
    std::shared_ptr<CameraStream> backCam; // despite the name, the front camera
    Ref<RawImage> background;
    Ref<AspectRatioFitter> fit;

    void start() override;
    void frame() override;
    // Hidden, the preview lets the camera go, so another preview of the scene can take it.
    void on_disable() override;
    void on_enable() override;
};

// The live picture of one of the cameras, with a start/stop button and a button that moves on
// to the next camera.
class webcam : public Behaviour {
public:
    static constexpr const char* kind = "webcam";
    static void describe(Binder<webcam>& b);

    int currentCamIndex = 0;
    std::shared_ptr<CameraStream> tex; // none: stopped
    Ref<RawImage> display;
    Ref<Label> startStopText;

    void start() override;
    void StartStopCam_clicked();
    void SwapCam_Clicked();
    void StopWebCam();
    void StartLateCall();
    Routine LateCall();
};

// Saves the whole screen as a picture in the photo album, named by the local time.
class CaptureAndSave : public Behaviour {
public:
    static constexpr const char* kind = "CaptureAndSave";
    static void describe(Binder<CaptureAndSave>& b);

    // The rectangle is the whole screen from (0, 0); the platform's capture takes whole frames.
    bool CaptureAndSaveToAlbum(int x, int y, int width, int height);
};

// The photo step: instruction pages, a shot saved to the photo album, and two exits that
// record the visit's time as activity B.
class Photo_scene : public Behaviour {
public:
    static constexpr const char* kind = "Photo_scene";
    static void describe(Binder<Photo_scene>& b);

    static constexpr int page_count = 3;

    ObjectRef loading;
    ObjectRef telas_grp; // child 0 holds the pages
    ObjectRef title; // one title per page
    int vez = 0;
    Ref<CaptureAndSave> snapShot;
    Ref<FunctionsClass> Functions;

    void start() override;
    void ClickNEXT();
    void TakeAShot();
    void back_menu() { leave("ar-menu"); }
    void main_menu() { leave("menu"); }
    void StartCaptureIt();
    Routine CaptureIt();

    // "Screenshot" + the local time as dd-MM-yyyy-HH-mm-ss + ".png".
    static std::string screenshot_name(std::time_t when);

private:
    void leave(const std::string& scene);
};

} // namespace tavrosk

#pragma once

#include "platform/io/camera.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrosk::web {

class WebCameraStream;

// The phone's cameras through the browser (getUserMedia): "front" faces the student, "back"
// faces away, whichever device the browser picks for each. The browser asks the student's
// leave the first time one plays, and only a secure origin (HTTPS, or the machine itself) may
// ask. A playing camera's newest frame is copied into its texture once a frame, in poll().
class WebCameras final : public CameraService {
public:
    std::vector<CameraDevice> devices() override;
    std::shared_ptr<CameraStream> open(const std::string& name, int width = 0, int height = 0) override;
    bool poll(double now) override;
    double next_frame_time(double now) const override;

private:
    std::vector<std::weak_ptr<WebCameraStream>> m_streams;
};

} // namespace tavrosk::web

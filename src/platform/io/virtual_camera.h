#pragma once

#include "platform/io/camera.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrosk {

class Log;

// Cameras made of pictures, for desktops without a camera, demos and tests. Each subfolder of
// the folder is one camera (in name order); its PNG pictures, in name order, are its frames,
// shown one after the other on the frame clock and then again from the first. A settings file
// "camera.txt" in it may say, one "key: value" a line:
//
//     name: Front camera      (default: the folder's name)
//     facing: front           (front faces the user; default back)
//     rotation: 90            (degrees clockwise to stand upright; default 0)
//     mirrored: yes           (the picture arrives upside down; default no)
//     fps: 5                  (pictures a second; default 5)
//
// A camera whose pictures can no longer be read while it plays ends its picture with a log
// line, as an unplugged device does.
class VirtualCameras final : public CameraService {
public:
    struct Settings {
        std::string folder;
        CameraDevice device;
        int rotation = 0;
        bool mirrored = false;
        double fps = 5;
    };

    // An empty or missing folder has no cameras.
    VirtualCameras(std::string folder, Log& log);
    ~VirtualCameras() override;

    std::vector<CameraDevice> devices() override;
    std::shared_ptr<CameraStream> open(const std::string& name, int width = 0, int height = 0) override;
    bool poll(double now) override;
    double next_frame_time(double now) const override;

    // Reads one camera's folder; false (with error) on a settings line it does not understand.
    static bool read_settings(const std::string& folder, Settings& out, std::string& error);

private:
    class Stream;
    std::vector<Settings> scan();
    std::string m_folder;
    Log& m_log;
    std::vector<std::weak_ptr<Stream>> m_streams;
};

} // namespace tavrosk

#pragma once

#include "platform/io/services.h"

#include <string>

namespace tavrosk::sdl {

class SceneRenderer;

// The photo album of a desktop: $XDG_PICTURES_DIR (or the user-dirs setting), else ~/Pictures,
// in a folder named after the app.
std::string pictures_album();

// The current frame to a PNG file. A bare file name (the app's "Screenshot…png") goes into the
// photo folder, which is made when missing; a path with folders is taken as it is.
class SdlCapture final : public CaptureService {
public:
    SdlCapture(SceneRenderer& renderer, std::string photo_dir);
    bool capture_png(const std::string& path, std::string& error) override;
    const std::string& photo_dir() const { return m_photo_dir; }
    std::string resolve(const std::string& path) const;

private:
    SceneRenderer& m_renderer;
    std::string m_photo_dir;
};

} // namespace tavrosk::sdl

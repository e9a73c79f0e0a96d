/*
 * Offers the page's front and back cameras as streams whose frames are copied into textures. The
 * media itself stays with the page; a WebCameraStream holds just its number and closes it when
 * destroyed. WebCameras::poll() has each living stream copy a waiting frame, and next_frame_time()
 * asks for another poll while one plays. The service keeps weak pointers, so a camera lives as
 * long as its caller holds it.
 */
#include "platform/web/web_camera.h"

#include "platform/web/web_js.h"

#include <algorithm>
#include <limits>

namespace tavrosk::web {

namespace {

constexpr double frame_interval = 1.0 / 30; // what phone cameras deliver

} // namespace

// One camera of the page: the page holds the media stream and a video element by number.
class WebCameraStream final : public CameraStream {
public:
    // m_id is initialised from m_name, so m_name must stay declared before it. The size is
    // provisional, 640x480 by default, until the first frame brings the real one.
    WebCameraStream(std::string name, int width, int height)
        : m_name(std::move(name))
        , m_id(tvk_camera_open(m_name == "front" ? 1 : 0, width, height))
        , m_width(width > 0 ? width : 640)
        , m_height(height > 0 ? height : 480)
    {
        m_texture->opaque = true;
    }
    ~WebCameraStream() override { tvk_camera_close(m_id); }
    WebCameraStream(const WebCameraStream&) = delete;
    WebCameraStream& operator=(const WebCameraStream&) = delete;

    const std::string& device_name() const override { return m_name; }
    void play() override
    {
        m_playing = true;
        tvk_camera_play(m_id);
    }
    void stop() override
    {
        m_playing = false;
        tvk_camera_stop(m_id);
    }
    bool playing() const override { return m_playing; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int rotation() const override { return 0; } // the browser turns the picture upright itself
    bool mirrored_vertically() const override { return false; }

    // Takes the newest frame, if the page has one the texture does not hold yet.
    bool take_frame()
    {
        int w = 0, h = 0;
        if (!m_playing || !tvk_camera_frame_size(m_id, &w, &h) || w <= 0 || h <= 0)
            return false;
        Texture& t = *m_texture;
        // The camera may deliver another size than the one asked for, or change it while playing;
        // stream and texture both follow the frame.
        t.width = m_width = w;
        t.height = m_height = h;
        t.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
        if (!tvk_camera_copy(m_id, t.rgba.data(), w, h))
            return false;
        frame_arrived();
        return true;
    }

private:
    std::string m_name;
    int m_id;
    int m_width;
    int m_height;
    bool m_playing = false;
};

std::vector<CameraDevice> WebCameras::devices()
{
    if (!tvk_camera_available())
        return {};
    // The two names open() accepts.
    return { { "front", true }, { "back", false } };
}

std::shared_ptr<CameraStream> WebCameras::open(const std::string& name, int width, int height)
{
    if (!tvk_camera_available() || (name != "front" && name != "back"))
        return nullptr;
    auto stream = std::make_shared<WebCameraStream>(name, width, height);
    // Dead entries are cleared here; between opens, poll() and next_frame_time() pass over them
    // when lock() gives null.
    std::erase_if(m_streams, [](const auto& s) { return s.expired(); });
    m_streams.push_back(stream);
    return stream;
}

bool WebCameras::poll(double)
{
    // take_frame() stands left of the ||, so it runs for each stream even after one has delivered.
    bool any = false;
    for (const auto& weak : m_streams)
        if (auto stream = weak.lock())
            any = stream->take_frame() || any;
    return any;
}

double WebCameras::next_frame_time(double now) const
{
    for (const auto& weak : m_streams)
        if (auto stream = weak.lock(); stream && stream->playing())
            return now + frame_interval;
    return std::numeric_limits<double>::infinity();
}

} // namespace tavrosk::web

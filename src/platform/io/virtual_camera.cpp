/*
 * Plays folders of PNG pictures as if they were cameras. Each subfolder of the root is one device,
 * described by an optional camera.txt; scan() reads these afresh for every listing or opening.
 * open() gives the caller a stream, and poll() then moves the playing streams along using the
 * caller's clock, decoding a picture into the texture when its turn comes. next_frame_time() tells
 * the caller how long it can wait before polling again.
 */
#include "platform/io/virtual_camera.h"

#include "platform/io/files.h"
#include "platform/io/log.h"
#include "platform/io/png_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace tavrosk {

namespace fs = std::filesystem;

namespace {

constexpr int default_width = 640;
constexpr int default_height = 480;

std::string trim(const std::string& s)
{
    // A text of blanks alone gives npos and becomes empty. "\r" is in the set so that files with
    // CRLF line ends read the same.
    auto b = s.find_first_not_of(" \t\r");
    auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

class VirtualCameras::Stream final : public CameraStream {
public:
    Stream(Settings settings, std::vector<std::string> pictures, int width, int height, Log& log)
        : m_settings(std::move(settings))
        , m_pictures(std::move(pictures))
        , m_width(width)
        , m_height(height)
        , m_log(log)
    {
    }

    const std::string& device_name() const override { return m_settings.device.name; }
    void play() override
    {
        // Playing an already playing stream changes nothing; after a stop, the sequence begins
        // again at the first picture.
        if (!m_playing)
            m_started = false; // the clock starts at the next poll
        m_playing = true;
    }
    void stop() override { m_playing = false; }
    bool playing() const override { return m_playing; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int rotation() const override { return m_settings.rotation; }
    bool mirrored_vertically() const override { return m_settings.mirrored; }

    bool poll(double now)
    {
        if (!m_playing || m_pictures.empty())
            return false;
        if (!m_started) {
            m_started = true;
            m_start = now;
            // No picture has this index, so the first one counts as new even though its index is
            // 0.
            m_shown = std::numeric_limits<std::size_t>::max();
        }
        // The picture follows from elapsed time, so late polls skip pictures instead of falling
        // behind: at 10 fps, 0.45 s gives step 4, which is index 1 of 3 pictures. The small addend
        // keeps rounding from holding back a frame that is just due.
        auto step = static_cast<std::size_t>(std::floor((now - m_start) * m_settings.fps + 1e-9));
        std::size_t index = step % m_pictures.size();
        if (index == m_shown)
            return false;
        // Decoded straight into the buffer that becomes the texture's: no copy beyond it.
        Image picture;
        picture.rgba.swap(m_spare);
        std::string error;
        if (!read_png(m_pictures[index], picture, error)) {
            // The texture is untouched so far and keeps its last good picture. Stopping here also
            // avoids a failed read and a log line on every poll.
            m_playing = false;
            m_log.line("camera " + device_name() + " stopped: " + error);
            return false;
        }
        m_shown = index;
        Texture& t = *m_texture;
        t.rgba.swap(picture.rgba);
        // Two buffers take turns: the texture's old pixels become the spare that the next decode
        // fills.
        m_spare.swap(picture.rgba);
        t.width = m_width = picture.width;
        t.height = m_height = picture.height;
        frame_arrived();
        return true;
    }

    double next_frame_time(double now) const
    {
        // Infinity means that no frame is due.
        if (!m_playing || m_pictures.empty())
            return std::numeric_limits<double>::infinity();
        if (!m_started)
            return now;
        double period = 1 / m_settings.fps;
        // The first frame boundary after now: at 10 fps, started at 5.0, a call at 5.25 gives 5.0
        // + (2 + 1) * 0.1 = 5.3.
        double next = m_start + (std::floor((now - m_start) / period + 1e-9) + 1) * period;
        // A lone picture never changes once shown, so there is nothing more to wake up for.
        return m_pictures.size() == 1 && m_shown == 0 ? std::numeric_limits<double>::infinity() : next;
    }

private:
    Settings m_settings;
    std::vector<std::string> m_pictures;
    int m_width, m_height;
    Log& m_log;
    bool m_playing = false;
    bool m_started = false;
    double m_start = 0;
    std::size_t m_shown = 0;
    std::vector<std::uint8_t> m_spare;
};

VirtualCameras::VirtualCameras(std::string folder, Log& log)
    : m_folder(std::move(folder))
    , m_log(log)
{
}

VirtualCameras::~VirtualCameras() = default;

// Fills out from camera.txt and stops at the first bad line, leaving out partly filled. Without
// the file the loop never runs, and the defaults stand with the folder's name as the device name.
bool VirtualCameras::read_settings(const std::string& folder, Settings& out, std::string& error)
{
    out = {};
    out.folder = folder;
    out.device.name = fs::path(folder).filename().string();
    std::ifstream in(fs::path(folder) / "camera.txt");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first colon splits the line, so a value may contain others.
        auto colon = line.find(':');
        std::string key = trim(line.substr(0, colon)),
                    value = colon == std::string::npos ? "" : trim(line.substr(colon + 1));
        std::string where = folder + "/camera.txt:" + std::to_string(n) + ": ";
        bool ok = false;
        if (colon == std::string::npos) {
            ok = false;
        } else if (key == "name") {
            ok = !value.empty();
            out.device.name = value;
        } else if (key == "facing") {
            ok = value == "front" || value == "back";
            out.device.front_facing = value == "front";
        } else if (key == "mirrored") {
            ok = value == "yes" || value == "no";
            out.mirrored = value == "yes";
        } else if (key == "rotation" || key == "fps") {
            char* end = nullptr;
            double v = std::strtod(value.c_str(), &end);
            // The whole value must be a number: "30x" leaves end at the x and is refused.
            ok = !value.empty() && end && *end == 0;
            if (key == "rotation") {
                ok = ok && (v == 0 || v == 90 || v == 180 || v == 270);
                out.rotation = static_cast<int>(v);
            } else {
                // Zero is refused because next_frame_time() divides by fps.
                ok = ok && v > 0 && v <= 120;
                out.fps = v;
            }
        } else {
            ok = false;
        }
        if (!ok) {
            error = where
                + "expects name, facing (front, back), rotation (0, 90, 180, 270), mirrored (yes, no) "
                  "or fps (up to 120)";
            return false;
        }
    }
    return true;
}

std::vector<VirtualCameras::Settings> VirtualCameras::scan()
{
    std::vector<Settings> found;
    std::error_code ec;
    if (m_folder.empty() || !fs::is_directory(m_folder, ec))
        return found;
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(m_folder, ec))
        if (entry.is_directory(ec))
            folders.push_back(entry.path().string());
    // Directory order is unspecified; sorting keeps the device list stable and decides which
    // folder wins when two share a name.
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        Settings s;
        std::string error;
        if (!read_settings(folder, s, error)) {
            // One faulty folder costs only its own camera.
            m_log.line("virtual camera left out: " + error);
            continue;
        }
        found.push_back(std::move(s));
    }
    return found;
}

std::vector<CameraDevice> VirtualCameras::devices()
{
    std::vector<CameraDevice> out;
    for (auto& s : scan())
        out.push_back(s.device);
    return out;
}

std::shared_ptr<CameraStream> VirtualCameras::open(const std::string& name, int width, int height)
{
    for (auto& s : scan()) {
        if (s.device.name != name)
            continue;
        std::vector<std::string> pictures = files::list(s.folder, ".png");
        // The size before the first frame: the pictures', else what was asked for.
        Image first;
        std::string error;
        int w = width > 0 ? width : default_width, h = height > 0 ? height : default_height;
        // The first picture is decoded here just for its size. If it is missing or unreadable the
        // stream still opens, with the requested or default size.
        if (!pictures.empty() && read_png(pictures.front(), first, error)) {
            w = first.width;
            h = first.height;
        }
        auto stream = std::make_shared<Stream>(std::move(s), std::move(pictures), w, h, m_log);
        // Only a weak reference is kept, so the caller's pointer decides how long the stream
        // lives.
        m_streams.push_back(stream);
        return stream;
    }
    m_log.line("no camera named " + name);
    return nullptr;
}

bool VirtualCameras::poll(double now)
{
    bool any = false;
    std::erase_if(m_streams, [](const auto& w) { return w.expired(); });
    for (auto& w : m_streams)
        if (auto s = w.lock())
            any = s->poll(now) || any;
    // The stream's poll stands before "|| any" on purpose: the other way round, short-circuiting
    // would skip the remaining streams once one had a new frame.
    return any;
}

double VirtualCameras::next_frame_time(double now) const
{
    // The earliest time among the live streams, or infinity when none expects a frame.
    double next = std::numeric_limits<double>::infinity();
    for (auto& w : m_streams)
        if (auto s = w.lock())
            next = std::min(next, s->next_frame_time(now));
    return next;
}

} // namespace tavrosk

#pragma once

#include "platform/io/texture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrosk {

// The device's cameras, as the app sees them whatever delivers the pictures (a V4L2 device, a
// browser's media stream, a folder of pictures). Everything here runs on the main thread: a
// backend that captures on a thread of its own hands its newest frame over in poll().

struct CameraDevice {
    std::string name; // what open() takes
    bool front_facing = false; // faces the user
};

// One opened camera and its picture ("camera texture"). Its texture is the one a raw image
// shows: each new frame replaces its pixels and bumps its version.
class CameraStream {
public:
    virtual ~CameraStream() = default;

    virtual const std::string& device_name() const = 0;
    // Starts or resumes delivering frames; stop() ends it and lets the device go. Both may be
    // called in any state.
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool playing() const = 0;

    // The picture's size: the last frame's, or before the first one what was asked for (or
    // the platform's default size).
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Degrees clockwise the picture must turn to stand upright.
    virtual int rotation() const = 0;
    // Whether the picture arrives upside down (mirrored vertically).
    virtual bool mirrored_vertically() const = 0;

    const std::shared_ptr<Texture>& texture() const { return m_texture; }
    // Frames delivered into the texture so far.
    std::uint64_t frames() const { return m_frames; }
    // Called on the main thread after each new frame has reached the texture.
    std::function<void()> on_new_frame;

protected:
    // For backends: the frame now in the texture (its pixels already swapped in).
    void frame_arrived()
    {
        ++m_texture->version;
        ++m_frames;
        if (on_new_frame)
            on_new_frame();
    }
    std::shared_ptr<Texture> m_texture = std::make_shared<Texture>();

private:
    std::uint64_t m_frames = 0;
};

class CameraService {
public:
    virtual ~CameraService() = default;

    // The cameras present now, in the platform's order.
    virtual std::vector<CameraDevice> devices() = 0;
    // Opens the camera of that name, not yet playing. width and height 0: the platform's
    // default size; otherwise the nearest the camera offers. Null (with a log line of the
    // backend's) when there is no such camera.
    virtual std::shared_ptr<CameraStream> open(const std::string& name, int width = 0, int height = 0) = 0;

    // Once a frame, before the behaviours run: the playing streams take their newest frame.
    // True when some stream got a new frame.
    virtual bool poll(double now) = 0;
    // The frame-clock time the next frame of a playing stream is due (infinity when none
    // plays), so a player that sleeps through still frames wakes for it.
    virtual double next_frame_time(double now) const = 0;
};

} // namespace tavrosk

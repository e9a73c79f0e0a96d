#pragma once

#include "platform/io/camera.h"
#include "platform/v4l2/to_rgba.h"

#include <linux/videodev2.h>

struct v4lconvert_data;

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrosk {

class Log;

namespace v4l2 {

// The calls the backend makes on a device, so that a test can stand in for one. The real one
// is the system's (open, ioctl, mmap, poll on /dev/videoN); every call may come from the
// capture thread, and reports failures as -1 (or null) with errno set.
class DeviceIo {
public:
    virtual ~DeviceIo() = default;
    virtual int open(const std::string& path) = 0;
    virtual void close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* mmap(int fd, std::size_t length, long offset) = 0;
    virtual void munmap(void* address, std::size_t length) = 0;
    // 1 when a frame can be taken, 0 on a timeout, -1 when the device failed (errno).
    virtual int wait_readable(int fd, int timeout_ms) = 0;
    // The device files to look at, in order.
    virtual std::vector<std::string> device_paths() = 0;
};

// The system's calls, on the device files /dev/video* (or those of another folder).
std::unique_ptr<DeviceIo> system_io(std::string folder = "/dev");

// A device's frames into RGBA: packed YUV (YUYV, UYVY) by our own conversion, straight into
// the RGBA pixels; every other format through libv4lconvert (RGB24, then widened).
class FrameConverter {
public:
    FrameConverter(DeviceIo& io, int fd);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;
    bool ok() const { return m_data != nullptr; }

    // The device format nearest width x height that converts; false when there is none.
    bool choose(int width, int height, v4l2_format& device_format);
    // The format the device took (it may differ in size from the one chosen).
    void use(const v4l2_format& device_format);
    int width() const { return int(m_dst.fmt.pix.width); }
    int height() const { return int(m_dst.fmt.pix.height); }
    // One frame of the device format into rgba (sized to width x height x 4); false on a
    // damaged frame.
    bool convert(const std::uint8_t* frame, std::size_t bytes, std::vector<std::uint8_t>& rgba);
    std::string error() const;

private:
    ::v4lconvert_data* m_data = nullptr;
    v4l2_format m_src {}, m_dst {};
    std::optional<PackedYuv> m_packed;
    bool m_full_range = false;
    std::size_t m_stride = 0;
    std::vector<std::uint8_t> m_rgb; // libv4lconvert's output, for the other formats
};

// The newest converted frame on its way from the capture thread to the camera's texture. Each
// side swaps its buffer with the one held between them, so a frame is never copied: the
// conversion writes the pixels the texture ends up holding.
class FrameHandover {
public:
    // Capture thread: frame is offered, and gets back a buffer to convert the next one into.
    void offer(std::vector<std::uint8_t>& frame);
    // Main thread: the newest frame offered becomes the texture's pixels (opaque, of that
    // size); false when none came since the last take.
    bool take(Texture& texture, int width, int height);

private:
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_ready;
    bool m_full = false;
};

// The video capture devices of Linux, their frames converted to RGBA (by FrameConverter: packed
// YUV by our own conversion, MJPEG and the rest by libv4lconvert) on a thread of each open
// camera's own, so that neither the capture nor the conversion holds the frame loop. Desktop
// cameras face their user. A camera that fails while it plays (unplugged, taken by another
// program) ends its picture with a log line.
class V4l2Cameras final : public CameraService {
public:
    explicit V4l2Cameras(Log& log, std::unique_ptr<DeviceIo> io = system_io());
    ~V4l2Cameras() override;

    std::vector<CameraDevice> devices() override;
    std::shared_ptr<CameraStream> open(const std::string& name, int width = 0, int height = 0) override;
    bool poll(double now) override;
    double next_frame_time(double now) const override;

private:
    class Stream;
    struct Found {
        std::string path;
        std::string name;
    };
    std::vector<Found> scan();
    Log& m_log;
    std::shared_ptr<DeviceIo> m_io; // open streams share it: they may outlive the service
    std::vector<std::weak_ptr<Stream>> m_streams;
};

} // namespace v4l2
} // namespace tavrosk

/*
 * Finds Linux capture devices and turns their frames into RGBA textures. scan() lists the usable
 * devices, open() settles a format through FrameConverter and wraps the descriptor in a Stream,
 * and play() maps the driver's buffers and starts a capture thread. That thread dequeues, converts
 * and requeues buffers and passes pictures through FrameHandover; the main thread collects them in
 * poll(). The threads signal each other with two atomics, m_stop one way and m_failed the other.
 * Teardown has a fixed order: join the thread, release the buffers, destroy the converter, close
 * the descriptor.
 */
#include "platform/v4l2/v4l2_cameras.h"

#include "platform/io/log.h"
#include "platform/v4l2/to_rgba.h"

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tavrosk::v4l2 {

namespace {

// The size open() asks for where the caller passes 0 or less; width and height fall back
// separately.
constexpr int default_width = 640;
constexpr int default_height = 480;
// A request, not a promise: the driver writes back how many buffers it granted, and map_buffers()
// goes by that.
constexpr int buffer_count = 4;
constexpr double poll_period = 1.0 / 60; // frames wait for the next frame loop at most this long

class SystemIo final : public DeviceIo {
public:
    explicit SystemIo(std::string folder)
        : m_folder(std::move(folder))
    {
    }
    // O_NONBLOCK makes VIDIOC_DQBUF fail with EAGAIN instead of blocking, so the capture thread
    // cannot get stuck there and miss m_stop.
    int open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
    void close(int fd) override { ::close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override
    {
        int r;
        // A signal can interrupt the call before it has done its work; that is no device failure,
        // so it is made again.
        do
            r = ::ioctl(fd, request, arg);
        while (r == -1 && errno == EINTR);
        return r;
    }
    void* mmap(int fd, std::size_t length, long offset) override
    {
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        // mmap reports failure as MAP_FAILED, which is not null; callers of DeviceIo test for
        // null.
        return p == MAP_FAILED ? nullptr : p;
    }
    void munmap(void* address, std::size_t length) override { ::munmap(address, length); }
    int wait_readable(int fd, int timeout_ms) override
    {
        pollfd p { fd, POLLIN, 0 };
        int r = ::poll(&p, 1, timeout_ms);
        // An interrupted wait counts as a timeout: the capture loop checks m_stop and waits again.
        if (r < 0)
            return errno == EINTR ? 0 : -1;
        // poll() succeeds here and sets no errno, so one is supplied for the caller to report. The
        // error bits win even when POLLIN is set as well.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            errno = ENODEV;
            return -1;
        }
        return r > 0 ? 1 : 0;
    }
    std::vector<std::string> device_paths() override
    {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code given, a folder that cannot be opened yields an empty list instead
        // of an exception.
        for (const auto& e : std::filesystem::directory_iterator(m_folder, ec))
            if (e.path().filename().string().rfind("video", 0) == 0)
                out.push_back(e.path().string());
        // video2 before video10
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
            // The paths share folder and prefix, so a shorter one has fewer digits: /dev/video2
            // has 11 characters, /dev/video10 has 12. Plain text order would put video10 first.
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return out;
    }

private:
    std::string m_folder;
};

// libv4lconvert asks the device about its formats through these, so a stand-in device answers.
int convert_ioctl(void* io, int fd, unsigned long request, void* arg)
{
    return static_cast<DeviceIo*>(io)->ioctl(fd, request, arg);
}

const libv4l_dev_ops* convert_ops()
{
    // Static, because the converter is handed a pointer to this table, which has to stay valid
    // after the call returns.
    static libv4l_dev_ops ops = [] {
        libv4l_dev_ops o {};
        o.ioctl = convert_ioctl;
        return o;
    }();
    return &ops;
}

// libv4lconvert's output of that size.
v4l2_format rgb24(unsigned width, unsigned height)
{
    v4l2_format f {};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = width;
    f.fmt.pix.height = height;
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    // Rows without padding, as rgb_to_rgba() reads the output as one run of pixels: 640x480 gives
    // 1920 bytes a row and 921600 in all.
    f.fmt.pix.bytesperline = width * 3;
    f.fmt.pix.sizeimage = width * 3 * height;
    return f;
}

std::string reason(int error) { return error == ENODEV ? "the camera was unplugged" : std::strerror(error); }

} // namespace

std::unique_ptr<DeviceIo> system_io(std::string folder) { return std::make_unique<SystemIo>(std::move(folder)); }

// io travels as the opaque pointer that convert_ioctl() casts back, so it must outlive the
// converter, as must fd. Creation can fail, which ok() reports.
FrameConverter::FrameConverter(DeviceIo& io, int fd)
    : m_data(v4lconvert_create_with_dev_ops(fd, &io, convert_ops()))
{
}

FrameConverter::~FrameConverter()
{
    if (m_data)
        v4lconvert_destroy(m_data);
}

// Needs ok(). The library fills device_format with the source format it would convert from; dst is
// thrown away, since use() builds it again from the size the device really took.
bool FrameConverter::choose(int width, int height, v4l2_format& device_format)
{
    v4l2_format dst = rgb24(unsigned(width), unsigned(height));
    device_format = {};
    return v4lconvert_try_format(m_data, &dst, &device_format) == 0;
}

// Sets all that convert(), width() and height() rely on, so it has to run after VIDIOC_S_FMT has
// filled in the final format and before the first frame.
void FrameConverter::use(const v4l2_format& device_format)
{
    m_src = device_format;
    const v4l2_pix_format& pix = device_format.fmt.pix;
    m_packed = pix.pixelformat == V4L2_PIX_FMT_YUYV ? std::optional(PackedYuv::yuyv)
        : pix.pixelformat == V4L2_PIX_FMT_UYVY      ? std::optional(PackedYuv::uyvy)
                                                    : std::nullopt;
    // Two neighbouring pixels share their chroma, so an odd width cannot take the direct path and
    // goes through libv4lconvert.
    if (pix.width % 2 != 0)
        m_packed.reset();
    // YUV is limited range unless the device says otherwise, or says it speaks JPEG's colours.
    m_full_range = pix.quantization == V4L2_QUANTIZATION_FULL_RANGE
        || (pix.quantization == V4L2_QUANTIZATION_DEFAULT
            && V4L2_MAP_QUANTIZATION_DEFAULT(false, pix.colorspace, pix.ycbcr_enc) == V4L2_QUANTIZATION_FULL_RANGE);
    // Drivers may pad their rows, so the reported stride counts, but it is never taken as less
    // than the pixels need: at width 640 a reported 0 becomes 1280.
    m_stride = std::max<std::size_t>(pix.bytesperline, std::size_t(pix.width) * 2);
    m_dst = rgb24(pix.width, pix.height);
    m_rgb.clear();
}

bool FrameConverter::convert(const std::uint8_t* frame, std::size_t bytes, std::vector<std::uint8_t>& rgba)
{
    const std::size_t pixels = std::size_t(width()) * std::size_t(height());
    if (pixels == 0)
        return false;
    // Packed YUV goes straight into the RGBA pixels, unless libv4lconvert has work of its own
    // for this device (a camera mounted upside down, software white balance).
    if (m_packed && !v4lconvert_supported_dst_fmt_only(m_data)) {
        // The last row may come without its padding. For 640x480 with a stride of 1344 the least
        // is 1344 * 479 + 1280 = 645056 bytes; a shorter frame would be read past its end.
        if (bytes < m_stride * std::size_t(height() - 1) + std::size_t(width()) * 2)
            return false;
        rgba.resize(pixels * 4);
        packed_yuv_to_rgba(*m_packed, m_full_range, frame, m_stride, width(), height(), rgba.data());
        return true;
    }
    m_rgb.resize(m_dst.fmt.pix.sizeimage);
    int n = v4lconvert_convert(
        m_data, &m_src, &m_dst, const_cast<unsigned char*>(frame), int(bytes), m_rgb.data(), int(m_rgb.size()));
    // The library returns the bytes written, or -1 on an error; both a short picture and the error
    // fall below width * height * 3.
    if (n < int(pixels * 3))
        return false;
    rgba.resize(pixels * 4);
    rgb_to_rgba(m_rgb.data(), pixels, rgba.data());
    return true;
}

std::string FrameConverter::error() const { return m_data ? v4lconvert_get_error_message(m_data) : "no converter"; }

// Three buffers go round: the one being converted into, m_ready, and the texture's. If the main
// thread has not taken the last frame, the swap hands that stale one back to be overwritten, so a
// slow main thread skips frames instead of queueing them. The lock covers just the swap, so
// neither side waits for a conversion.
void FrameHandover::offer(std::vector<std::uint8_t>& frame)
{
    std::lock_guard lock(m_mutex);
    m_ready.swap(frame);
    m_full = true;
}

bool FrameHandover::take(Texture& texture, int width, int height)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_full)
            return false;
        // The texture's old pixels go into m_ready, and the next offer() passes them to the
        // capture thread as its next buffer, already allocated.
        texture.rgba.swap(m_ready);
        m_full = false;
    }
    texture.opaque = true; // camera pictures have no transparency
    texture.width = width;
    texture.height = height;
    return true;
}

// One open device. It owns the descriptor, the converter and, while playing, the mapped buffers
// and the thread. The descriptor stays open across stop(), so play() can start again with the same
// format.
class V4l2Cameras::Stream final : public CameraStream {
public:
    Stream(std::string name, std::shared_ptr<DeviceIo> io, int fd, std::unique_ptr<FrameConverter> convert, Log& log)
        : m_name(std::move(name))
        , m_io(std::move(io))
        , m_fd(fd)
        , m_convert(std::move(convert))
        , m_log(log)
    {
    }
    ~Stream() override
    {
        // The thread uses the converter, the buffers and the descriptor, so it ends first; the
        // converter was created on the descriptor, so it goes before the close.
        stop();
        m_convert.reset();
        m_io->close(m_fd);
    }

    const std::string& device_name() const override { return m_name; }
    int width() const override { return m_convert->width(); }
    int height() const override { return m_convert->height(); }
    int rotation() const override { return 0; }
    bool mirrored_vertically() const override { return false; }
    // Stays true after capture() has returned on a failure, until poll() or stop() joins the
    // thread. That is how poll() still gets to see m_failed.
    bool playing() const override { return m_thread.joinable(); }

    void play() override
    {
        if (playing())
            return;
        if (!map_buffers()) {
            end("cannot start: " + reason(errno));
            return;
        }
        // Both flags may be left over from an earlier run; they are reset before the thread exists
        // that reads and writes them.
        m_stop = false;
        m_failed = 0;
        m_thread = std::thread([this] { capture(); });
    }

    void stop() override
    {
        if (!m_thread.joinable())
            return;
        // The thread looks at the flag between frames and after each wait of at most 100 ms, so
        // the join can block for about that long. The buffers are unmapped after it, because a
        // conversion may still be reading them.
        m_stop = true;
        m_thread.join();
        unmap_buffers();
    }

    // Main thread: the newest converted frame becomes the texture's pixels.
    bool poll()
    {
        if (!playing())
            return false;
        // The capture thread sets this just before it returns, so the join in stop() is short.
        // Zero means no failure.
        if (int failed = m_failed.load()) {
            stop();
            end("stopped: " + reason(failed));
            return false;
        }
        if (!m_handover.take(*m_texture, width(), height()))
            return false;
        frame_arrived();
        return true;
    }

private:
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    void end(const std::string& what) { m_log.line("camera " + m_name + " " + what); }

    // Requests the buffers, then maps and queues each, and starts streaming last, when the driver
    // has buffers to fill. A failure at any step undoes the earlier ones through unmap_buffers().
    bool map_buffers()
    {
        v4l2_requestbuffers req {};
        req.count = buffer_count;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (m_io->ioctl(m_fd, VIDIOC_REQBUFS, &req) < 0 || req.count == 0)
            return false;
        for (unsigned i = 0; i < req.count; ++i) {
            v4l2_buffer b {};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (m_io->ioctl(m_fd, VIDIOC_QUERYBUF, &b) < 0)
                return unmap_buffers(), false;
            void* p = m_io->mmap(m_fd, b.length, long(b.m.offset));
            if (!p)
                return unmap_buffers(), false;
            // Stored before it is queued, so that a failed VIDIOC_QBUF still gets it unmapped. Its
            // place in m_buffers equals the driver's index, which capture() relies on.
            m_buffers.push_back({ p, b.length });
            if (m_io->ioctl(m_fd, VIDIOC_QBUF, &b) < 0)
                return unmap_buffers(), false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_io->ioctl(m_fd, VIDIOC_STREAMON, &type) < 0)
            return unmap_buffers(), false;
        return true;
    }

    // Also cleans up after a half-finished map_buffers(). Streaming stops first so that the driver
    // lets go of the buffers, then the mappings go.
    void unmap_buffers()
    {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_io->ioctl(m_fd, VIDIOC_STREAMOFF, &type); // fails harmlessly on a vanished device
        for (auto& b : m_buffers)
            m_io->munmap(b.start, b.length);
        m_buffers.clear();
        // The count stays 0, which asks the driver to free its buffers. It comes after the
        // unmapping, since a driver may refuse while they are mapped.
        v4l2_requestbuffers req {};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        m_io->ioctl(m_fd, VIDIOC_REQBUFS, &req);
    }

    // The capture thread: waits for a frame, converts it, hands it to the main thread.
    void capture()
    {
        std::vector<std::uint8_t> back;
        while (!m_stop) {
            int r = m_io->wait_readable(m_fd, 100);
            if (r < 0) {
                // 0 would read as no failure in poll(), so a missing errno becomes EIO.
                m_failed = errno ? errno : EIO;
                return;
            }
            if (r == 0)
                continue;
            v4l2_buffer b {};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (m_io->ioctl(m_fd, VIDIOC_DQBUF, &b) < 0) {
                // No filled buffer was there after all; wait for the next.
                if (errno == EAGAIN)
                    continue;
                m_failed = errno ? errno : EIO;
                return;
            }
            // A damaged frame (a bad JPEG) is dropped; the next one may be fine.
            if (b.index < m_buffers.size()
                && m_convert->convert(static_cast<const std::uint8_t*>(m_buffers[b.index].start), b.bytesused, back))
                m_handover.offer(back);
            // Requeued after the conversion has read it, and for a dropped frame too: a buffer
            // kept back would leave the driver one fewer, until it had none to fill.
            if (m_io->ioctl(m_fd, VIDIOC_QBUF, &b) < 0) {
                m_failed = errno ? errno : EIO;
                return;
            }
        }
    }

private:
    std::string m_name;
    std::shared_ptr<DeviceIo> m_io;
    int m_fd;
    std::unique_ptr<FrameConverter> m_convert;
    Log& m_log;
    // Changed only while no capture thread runs, so the thread reads it without a lock.
    std::vector<Buffer> m_buffers;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    // An errno value from the capture thread, 0 while all is well.
    std::atomic<int> m_failed { 0 };
    FrameHandover m_handover;
};

V4l2Cameras::V4l2Cameras(Log& log, std::unique_ptr<DeviceIo> io)
    : m_log(log)
    , m_io(std::move(io))
{
}

V4l2Cameras::~V4l2Cameras() = default;

std::vector<V4l2Cameras::Found> V4l2Cameras::scan()
{
    std::vector<Found> found;
    for (const auto& path : m_io->device_paths()) {
        int fd = m_io->open(path);
        if (fd < 0)
            continue;
        v4l2_capability cap {};
        bool capture = false;
        if (m_io->ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
            // capabilities describes the whole physical device, device_caps this one node, so the
            // latter is used where the driver provides it.
            unsigned caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            capture = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
        }
        m_io->close(fd);
        if (!capture)
            continue; // a metadata node, or a file that is no video device
        // card is a fixed-size array; the bounded length keeps the read inside it even without a
        // terminating zero.
        std::string name(
            reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        // Two cameras of one model: the second is told apart by a number.
        std::string unique = name;
        // Tries numbers until one is free: three devices called Cam become Cam, Cam #2 and Cam #3,
        // in the order of device_paths().
        for (int n = 2; std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.name == unique; }); ++n)
            unique = name + " #" + std::to_string(n);
        found.push_back({ path, unique });
    }
    return found;
}

std::vector<CameraDevice> V4l2Cameras::devices()
{
    std::vector<CameraDevice> out;
    for (auto& f : scan())
        out.push_back({ f.name, true });
    return out;
}

std::shared_ptr<CameraStream> V4l2Cameras::open(const std::string& name, int width, int height)
{
    // Scans afresh, so the name is matched against the devices present now. The numbers of
    // like-named cameras can shift when one of them is unplugged.
    auto all = scan();
    auto it = std::find_if(all.begin(), all.end(), [&](const Found& f) { return f.name == name; });
    if (it == all.end()) {
        m_log.line("no camera named " + name);
        return nullptr;
    }
    int fd = m_io->open(it->path);
    if (fd < 0) {
        m_log.line("camera " + name + " cannot be opened: " + reason(errno));
        return nullptr;
    }
    auto convert = std::make_unique<FrameConverter>(*m_io, fd);
    v4l2_format format {};
    // The converter picks the device format nearest the size asked for; the device may then
    // give another size still, which the picture takes.
    if (!convert->ok()
        || !convert->choose(width > 0 ? width : default_width, height > 0 ? height : default_height, format)
        || m_io->ioctl(fd, VIDIOC_S_FMT, &format) < 0) {
        // Worded before the cleanup below, whose calls may change errno.
        std::string why = !convert->ok() ? "no converter"
            : errno == EBUSY             ? "it is in use by another program"
                                         : reason(errno);
        convert.reset();
        m_io->close(fd);
        m_log.line("camera " + name + " cannot be opened: " + why);
        return nullptr;
    }
    // VIDIOC_S_FMT has written the format the driver accepted back into this struct. From here on
    // the stream owns fd and closes it.
    convert->use(format);
    auto stream = std::make_shared<Stream>(name, m_io, fd, std::move(convert), m_log);
    // Held weakly: the caller owns the stream, and letting go of it stops the capture and closes
    // the device.
    m_streams.push_back(stream);
    return stream;
}

bool V4l2Cameras::poll(double)
{
    // In the loop s->poll() stands left of the ||, so one stream's new frame does not keep the
    // others from being polled.
    bool any = false;
    std::erase_if(m_streams, [](const auto& w) { return w.expired(); });
    for (auto& w : m_streams)
        if (auto s = w.lock())
            any = s->poll() || any;
    return any;
}

double V4l2Cameras::next_frame_time(double now) const
{
    // One playing stream is enough to ask for another look: at now = 10 that is about 10.017.
    // Without one, infinity asks for no wake-up on behalf of cameras.
    for (auto& w : m_streams)
        if (auto s = w.lock(); s && s->playing())
            return now + poll_period;
    return std::numeric_limits<double>::infinity();
}

} // namespace tavrosk::v4l2

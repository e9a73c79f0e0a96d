/*
 * Stands in for the kernel's side of V4L2 so that capture code can run without a camera. A caller
 * opens a node, sets a format, requests buffers, maps and queues them, and starts the stream; each
 * dequeue then paints the oldest queued buffer with the next grey level and hands it back. The
 * order matters, because buffers are sized from the format set before. Failing calls return -1
 * with errno set, as system calls do, and one mutex guards the stream's state between the test and
 * the capture thread.
 */
#pragma once

#include "platform/v4l2/v4l2_cameras.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrosk::test {

// A capture device in memory that speaks enough V4L2 for the backend and libv4lconvert: YUYV
// frames of one grey level each (the frame number), a metadata node beside it, and switches
// that make it busy or make it vanish.
class FakeDevices final : public v4l2::DeviceIo {
public:
    struct Node {
        std::string path;
        std::string card;
        bool capture = true;
    };
    // Both nodes carry the same card name, but only the first reports video capture, so a name
    // alone does not tell them apart.
    std::vector<Node> nodes { { "/fake/video0", "Fake Cam" }, { "/fake/video1", "Fake Cam", false } };
    bool busy = false;
    bool vanished = false;
    unsigned max_width = 1280, max_height = 720;

    int open(const std::string& path) override
    {
        std::lock_guard lock(m);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].path == path && !vanished) {
                // The descriptor is 100 plus the node's index, so /fake/video1 gets 101.
                open_fds[int(100 + i)] = i;
                return int(100 + i);
            }
        errno = ENOENT;
        return -1;
    }
    void close(int fd) override
    {
        std::lock_guard lock(m);
        open_fds.erase(fd);
    }
    int ioctl(int fd, unsigned long request, void* arg) override
    {
        std::lock_guard lock(m);
        auto node = open_fds.find(fd);
        if (node == open_fds.end())
            return fail(EBADF);
        // Stopping the stream and releasing buffers still work after the device has vanished, so a
        // caller can shut down in its usual order.
        if (vanished && request != VIDIOC_STREAMOFF && request != VIDIOC_REQBUFS)
            return fail(ENODEV);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* c = static_cast<v4l2_capability*>(arg);
            std::memset(c, 0, sizeof *c);
            std::strncpy(reinterpret_cast<char*>(c->card), nodes[node->second].card.c_str(), sizeof c->card - 1);
            c->device_caps = nodes[node->second].capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING
                                                         : V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
            // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in.
            c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* f = static_cast<v4l2_fmtdesc*>(arg);
            // There is a single format, at index 0. EINVAL at index 1 is how V4L2 ends the
            // enumeration.
            if (f->index != 0 || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return fail(EINVAL);
            f->pixelformat = V4L2_PIX_FMT_YUYV;
            std::strcpy(reinterpret_cast<char*>(f->description), "YUYV");
            return 0;
        }
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            // A busy device refuses only to set a format; trying one still works.
            if (request == VIDIOC_S_FMT && busy)
                return fail(EBUSY);
            auto* f = static_cast<v4l2_format*>(arg);
            f->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
            // A size too large is reduced, not refused, and the width is made even because two
            // YUYV pixels share their chroma. A request for 641 x 2000 becomes 640 x 720, with
            // 1280 bytes a line and 921600 a frame.
            f->fmt.pix.width = std::min(f->fmt.pix.width, max_width) & ~1u;
            f->fmt.pix.height = std::min(f->fmt.pix.height, max_height);
            f->fmt.pix.field = V4L2_FIELD_NONE;
            f->fmt.pix.bytesperline = f->fmt.pix.width * 2;
            f->fmt.pix.sizeimage = f->fmt.pix.bytesperline * f->fmt.pix.height;
            if (request == VIDIOC_S_FMT)
                format = *f;
            return 0;
        }
        case VIDIOC_G_FMT:
            *static_cast<v4l2_format*>(arg) = format;
            return 0;
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            // Replaces all earlier buffers, so pointers from mmap must not be used after this. A
            // count of 0 leaves none.
            buffers.assign(r->count, std::vector<std::uint8_t>(format.fmt.pix.sizeimage));
            queued.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= buffers.size())
                return fail(EINVAL);
            b->length = unsigned(buffers[b->index].size());
            // The offset is only a key that mmap divides by 4096 again: buffer 2 gets 8192,
            // whatever its real size.
            b->m.offset = b->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF:
            queued.push_back(static_cast<v4l2_buffer*>(arg)->index);
            return 0;
        case VIDIOC_DQBUF: {
            if (!streaming || queued.empty())
                return fail(EAGAIN);
            auto* b = static_cast<v4l2_buffer*>(arg);
            b->index = queued.front();
            queued.pop_front();
            auto& bytes = buffers[b->index];
            // Luma runs from 16 to 215 and then repeats: frame 0 is 16, frame 199 is 215 and frame
            // 200 is 16 again.
            std::uint8_t grey = std::uint8_t(16 + (frames_made++ % 200));
            for (std::size_t i = 0; i < bytes.size(); i += 2) {
                // Even bytes are luma. Odd ones are U or V, where 128 means no colour.
                bytes[i] = grey;
                bytes[i + 1] = 128;
            }
            b->bytesused = unsigned(bytes.size());
            return 0;
        }
        case VIDIOC_STREAMON:
            streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            streaming = false;
            return 0;
        default:
            return fail(EINVAL);
        }
    }
    void* mmap(int, std::size_t, long offset) override
    {
        std::lock_guard lock(m);
        return buffers.at(std::size_t(offset / 4096)).data();
    }
    void munmap(void*, std::size_t) override { }
    int wait_readable(int, int) override
    {
        // About a thousand frames a second, so the capture thread does not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Locked only after the sleep, so that vanish() and other calls need not wait for it.
        std::lock_guard lock(m);
        if (vanished)
            return fail(ENODEV);
        // Readable under the same condition that lets VIDIOC_DQBUF succeed.
        return streaming && !queued.empty() ? 1 : 0;
    }
    std::vector<std::string> device_paths() override
    {
        std::vector<std::string> out;
        for (auto& n : nodes)
            out.push_back(n.path);
        return out;
    }
    void vanish()
    {
        std::lock_guard lock(m);
        vanished = true;
    }
    unsigned frames() const
    {
        std::lock_guard lock(m);
        return frames_made;
    }

private:
    static int fail(int e)
    {
        errno = e;
        return -1;
    }
    // Mutable so that frames(), which is const, can lock it.
    mutable std::mutex m;
    // From open descriptor to index in nodes.
    std::map<int, std::size_t> open_fds;
    v4l2_format format {};
    std::vector<std::vector<std::uint8_t>> buffers;
    std::deque<unsigned> queued;
    bool streaming = false;
    unsigned frames_made = 0;
};

} // namespace tavrosk::test

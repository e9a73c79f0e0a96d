/*
 * Recycles the memory of coroutine frames. The promise's operator new and delete land in
 * routine_frame_alloc() and routine_frame_free(), which turn the size into a class and go to the
 * thread's pool or, for large frames, to the heap. Both must derive the same class from a size, or
 * a frame would join the wrong list.
 */
#include "platform/routines/routine.h"

#include "platform/io/http.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace tavrosk {

void Routine::clear_wait() { m_handle.promise().external.reset(); }

bool request_done(const WebRequest& request) { return request.done(); }

namespace {

// Free lists by 16-byte size class, filled from 64 KiB blocks. Routines run on the main thread
// only, so the pool needs no lock; larger frames go to the heap.
constexpr std::size_t step = 16;
constexpr std::size_t classes = 64;
constexpr std::size_t block_size = 64 * 1024;

struct FramePool {
    struct Free {
        Free* next;
    };
    Free* free[classes] = {};
    std::vector<void*> blocks;
    ~FramePool()
    {
        for (void* b : blocks)
            std::free(b);
    }
    void* take(std::size_t cls)
    {
        if (!free[cls]) {
            std::size_t size = (cls + 1) * step;
            auto* block = static_cast<char*>(std::malloc(block_size));
            if (!block)
                throw std::bad_alloc();
            blocks.push_back(block);
            // Class 4 holds frames of 80 bytes, so one block yields 819 of them and leaves 16
            // bytes unused.
            for (std::size_t off = 0; off + size <= block_size; off += size) {
                auto* f = reinterpret_cast<Free*>(block + off);
                f->next = free[cls];
                free[cls] = f;
            }
        }
        Free* f = free[cls];
        free[cls] = f->next;
        return f;
    }
    void give(void* p, std::size_t cls)
    {
        auto* f = static_cast<Free*>(p);
        f->next = free[cls];
        free[cls] = f;
    }
};

FramePool& pool()
{
    thread_local FramePool p;
    return p;
}

} // namespace

void* routine_frame_alloc(std::size_t size)
{
    // Rounds up to a class counted from zero: 16 bytes give 0, 17 give 1, and 1024 give 63, the
    // last pooled class.
    std::size_t cls = (size + step - 1) / step - 1;
    if (cls >= classes)
        return ::operator new(size);
    return pool().take(cls);
}

void routine_frame_free(void* frame, std::size_t size) noexcept
{
    std::size_t cls = (size + step - 1) / step - 1;
    if (cls >= classes) {
        ::operator delete(frame);
        return;
    }
    pool().give(frame, cls);
}

} // namespace tavrosk

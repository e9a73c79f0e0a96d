#pragma once

#include "platform/routines/coroutine.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tavrosk {

class WebRequest;
class RoutineClock;

// What a suspended routine waits for.
enum class WaitKind : unsigned char { None, Seconds, NextFrame, EndOfFrame, Request, Condition };

// What a routine waiting on something outside the frame clock waits for.
struct ExternalWait {
    std::shared_ptr<const WebRequest> request;
    std::function<bool()> condition;
};

// The frame clock as the scheduler resumes routines: a routine that begins to wait turns its
// wait into a due time or frame against it.
struct RoutineNow {
    double time = 0;
    unsigned long frame = 0;
};
inline thread_local RoutineNow routine_now;

void* routine_frame_alloc(std::size_t size);
void routine_frame_free(void* frame, std::size_t size) noexcept;

// A waiting routine: a C++20 coroutine owned by the behaviour that started it. Destroying the
// Routine destroys the coroutine frame, wherever it is suspended.
class [[nodiscard]] Routine {
public:
    struct promise_type {
        // The wait, kept flat: the time and frame waits are resumed in bulk every frame.
        WaitKind kind = WaitKind::None;
        double when = 0; // Seconds: the due time; NextFrame: the frame it began to wait in
        std::shared_ptr<ExternalWait> external; // Request, Condition

        // Frames come from a pool: a scene's routines sit close together in memory, which keeps
        // the per-frame resume of many waiting routines cheap.
        static void* operator new(std::size_t size) { return routine_frame_alloc(size); }
        static void operator delete(void* frame, std::size_t size) noexcept { routine_frame_free(frame, size); }

        Routine get_return_object() { return Routine(coro::coroutine_handle<promise_type>::from_promise(*this)); }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() { }
        // Out of resume() to the scheduler, which logs it; the routine counts as finished.
        void unhandled_exception() { throw; }
    };
    using Handle = coro::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h)
        : m_handle(h)
    {
    }
    Routine(Routine&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    Routine& operator=(Routine&& other) noexcept
    {
        if (this != &other) {
            destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { destroy(); }

    bool valid() const { return static_cast<bool>(m_handle); }
    bool finished() const { return !m_handle || m_handle.done(); }
    bool done_unchecked() const { return m_handle.done(); } // for a routine known to exist
    promise_type& promise() const { return m_handle.promise(); }
    // Resumes once; what the routine throws comes out of here.
    void resume()
    {
        if (!m_handle.done())
            resume_suspended();
    }
    // The same for a routine known to be suspended at a wait.
    void resume_suspended()
    {
        // The kind stays: the routine sets a new one as it waits again, and a finished one has none.
        if (m_handle.promise().external)
            clear_wait();
        m_handle.resume();
    }
    // The same for one waiting on the frame clock, which holds nothing to clear.
    void resume_clock_wait() { m_handle.resume(); }
    // Whether a wait for a request or a condition is over.
    inline bool ready() const;

private:
    void clear_wait();
    void destroy()
    {
        if (m_handle)
            m_handle.destroy();
        m_handle = {};
    }
    Handle m_handle;
};

// The frame clock that routines wait against.
class RoutineClock {
public:
    virtual ~RoutineClock() = default;
    virtual double time() const = 0;
    virtual unsigned long frame() const = 0;
};

namespace detail {
// The frame-clock waits. A wait with nothing to hold is an empty type, so that it takes no room
// in the coroutine frame: the frames of many waiting routines then stay in the nearer caches.
template <WaitKind Kind> struct FrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept
    {
        auto& p = h.promise();
        p.kind = Kind;
        p.when = static_cast<double>(routine_now.frame);
    }
    void await_resume() const noexcept { }
};
struct SecondsAwaiter {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept
    {
        auto& p = h.promise();
        p.kind = WaitKind::Seconds;
        p.when = routine_now.time + seconds;
    }
    void await_resume() const noexcept { }
};
struct RequestAwaiter {
    std::shared_ptr<const WebRequest> request;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h)
    {
        h.promise().kind = WaitKind::Request;
        h.promise().external = std::make_shared<ExternalWait>(ExternalWait { std::move(request), {} });
    }
    void await_resume() const noexcept { }
};
struct ConditionAwaiter {
    std::function<bool()> condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h)
    {
        h.promise().kind = WaitKind::Condition;
        h.promise().external = std::make_shared<ExternalWait>(ExternalWait { nullptr, std::move(condition) });
    }
    void await_resume() const noexcept { }
};
} // namespace detail

// co_await wait_seconds(1): resumes on the first frame at or after the due time.
inline detail::SecondsAwaiter wait_seconds(double seconds) { return { seconds }; }
// co_await next_frame(): resumes in the routine step of the next frame.
inline detail::FrameAwaiter<WaitKind::NextFrame> next_frame() { return {}; }
// co_await end_of_frame(): resumes after this frame has been drawn.
inline detail::FrameAwaiter<WaitKind::EndOfFrame> end_of_frame() { return {}; }
// co_await wait_until(cond): resumes in the routine step of the first frame where cond holds.
inline detail::ConditionAwaiter wait_until(std::function<bool()> condition) { return { std::move(condition) }; }
// co_await wait_for(request): resumes once the web request has finished.
inline detail::RequestAwaiter wait_for(std::shared_ptr<const WebRequest> request) { return { std::move(request) }; }

bool request_done(const WebRequest& request);

inline bool Routine::ready() const
{
    if (m_handle.done())
        return false;
    const promise_type& p = m_handle.promise();
    if (!p.external)
        return true;
    if (p.kind == WaitKind::Request)
        return !p.external->request || request_done(*p.external->request);
    if (p.kind == WaitKind::Condition) {
        // The condition is app code: it may end this very routine (hide its object, stop it by
        // name), which destroys the frame that holds the condition. It runs from a hold of its own.
        std::shared_ptr<const ExternalWait> hold = p.external;
        return !hold->condition || hold->condition();
    }
    return false;
}

} // namespace tavrosk

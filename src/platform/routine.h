#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tavrosk {

class WebRequest;
class RoutineClock;

// What a suspended routine waits for.
struct RoutineWait {
    enum class Kind { None, Seconds, NextFrame, EndOfFrame, Request, Condition };
    Kind kind = Kind::None;
    double due = 0;            // Seconds: frame-clock time at which it may resume
    unsigned long frame = 0;   // NextFrame: resumes on a frame after this one
    std::shared_ptr<const WebRequest> request;
    std::function<bool()> condition;
};

// A waiting routine: a C++20 coroutine owned by the behaviour that started it. Destroying the
// Routine destroys the coroutine frame, wherever it is suspended.
class [[nodiscard]] Routine {
public:
    struct promise_type {
        RoutineWait wait;
        RoutineClock* clock = nullptr;
        std::exception_ptr error;
        bool finished = false;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept
        {
            finished = true;
            return {};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : m_handle(h) {}
    Routine(Routine&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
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
    bool finished() const { return !m_handle || m_handle.promise().finished; }
    promise_type& promise() const { return m_handle.promise(); }
    // Resumes once; rethrows what the routine threw.
    void resume();
    // Whether its wait is over at this point of the frame.
    bool ready(const RoutineClock& clock, bool end_of_frame) const;

private:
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
struct WaitAwaiter {
    RoutineWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h)
    {
        auto& p = h.promise();
        p.wait = std::move(wait);
        if (p.wait.kind == RoutineWait::Kind::Seconds && p.clock)
            p.wait.due += p.clock->time();
        if (p.wait.kind == RoutineWait::Kind::NextFrame && p.clock)
            p.wait.frame = p.clock->frame();
    }
    void await_resume() const noexcept {}
};
} // namespace detail

// co_await wait_seconds(1): resumes on the first frame at or after the due time.
inline detail::WaitAwaiter wait_seconds(double seconds)
{
    return { RoutineWait { RoutineWait::Kind::Seconds, seconds, 0, nullptr, {} } };
}
// co_await next_frame(): resumes in the routine step of the next frame.
inline detail::WaitAwaiter next_frame() { return { RoutineWait { RoutineWait::Kind::NextFrame, 0, 0, nullptr, {} } }; }
// co_await end_of_frame(): resumes after this frame has been drawn.
inline detail::WaitAwaiter end_of_frame() { return { RoutineWait { RoutineWait::Kind::EndOfFrame, 0, 0, nullptr, {} } }; }
// co_await wait_until(cond): resumes in the routine step of the first frame where cond holds.
inline detail::WaitAwaiter wait_until(std::function<bool()> condition)
{
    return { RoutineWait { RoutineWait::Kind::Condition, 0, 0, nullptr, std::move(condition) } };
}
// co_await wait_for(request): resumes once the web request has finished.
detail::WaitAwaiter wait_for(std::shared_ptr<const WebRequest> request);

} // namespace tavrosk

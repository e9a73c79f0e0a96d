/*
 * Steps a coroutine and judges whether the wait stored in its promise is over. The caller asks
 * ready() at one of two points in a frame, then calls resume(), which passes on what the routine
 * threw.
 */
#include "platform/routine.h"

#include "platform/http.h"

namespace tavrosk {

void Routine::resume()
{
    if (!m_handle || m_handle.promise().finished)
        return;
    // Cleared before the resume, because the routine stores its next wait while it runs.
    m_handle.promise().wait = {};
    m_handle.resume();
    if (auto error = m_handle.promise().error) {
        m_handle.promise().error = nullptr;
        std::rethrow_exception(error);
    }
}

bool Routine::ready(const RoutineClock& clock, bool end_of_frame) const
{
    if (finished())
        return false;
    const RoutineWait& w = m_handle.promise().wait;
    using K = RoutineWait::Kind;
    if (end_of_frame)
        return w.kind == K::EndOfFrame;
    switch (w.kind) {
    case K::None:
        return true;
    case K::Seconds:
        // A small tolerance: the frame clock is a sum of deltas.
        return clock.time() + 1e-9 >= w.due;
    case K::NextFrame:
        // Strictly later: a wait begun in frame 7 holds through frame 7 and ends in frame 8.
        return clock.frame() > w.frame;
    case K::EndOfFrame:
        return false;
    case K::Request:
        return !w.request || w.request->done();
    case K::Condition:
        return !w.condition || w.condition();
    }
    return false;
}

detail::WaitAwaiter wait_for(std::shared_ptr<const WebRequest> request)
{
    return { RoutineWait { RoutineWait::Kind::Request, 0, 0, std::move(request), {} } };
}

} // namespace tavrosk

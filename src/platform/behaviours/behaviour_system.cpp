/*
 * Walks weak references in tracking order, passing over behaviours that are gone or not enabled.
 * start_pending marks a behaviour as started and frame_calls runs only marked ones, so start comes
 * before the first frame call. Dead entries stay until prune, which shifts positions and so
 * belongs outside the loops.
 */
#include "platform/behaviours/behaviour_system.h"

#include "platform/behaviours/behaviour.h"

#include <algorithm>
#include <limits>

namespace tavrosk {

void BehaviourSystem::track(Behaviour& behaviour)
{
    m_behaviours.push_back(Ref<Behaviour>(behaviour.object().weak_from_this(), &behaviour));
}

std::size_t BehaviourSystem::start_pending()
{
    std::size_t started = 0;
    // The size is read anew each turn: if index 1 of two entries causes a third to be tracked
    // while starting, index 2 is started in this same pass.
    for (std::size_t i = 0; i < m_behaviours.size(); ++i) {
        Behaviour* b = m_behaviours[i].get();
        if (b && b->enabled() && !b->m_started) {
            b->m_started = true;
            b->start();
            ++started;
        }
    }
    return started;
}

void BehaviourSystem::frame_calls()
{
    // Behaviours added by a frame call get their start and first frame on the next frame.
    std::size_t count = m_behaviours.size();
    for (std::size_t i = 0; i < count; ++i) {
        Behaviour* b = m_behaviours[i].get();
        if (b && b->enabled() && b->m_started)
            b->frame();
    }
}

std::size_t BehaviourSystem::resume_routines(bool end_of_frame)
{
    std::size_t resumed = 0;
    std::size_t count = m_behaviours.size();
    for (std::size_t i = 0; i < count; ++i) {
        Behaviour* b = m_behaviours[i].get();
        if (b && b->enabled())
            resumed += b->resume_routines(end_of_frame);
    }
    return resumed;
}

double BehaviourSystem::next_wake() const
{
    // Stays infinite when no behaviour reports an earlier time.
    double wake = std::numeric_limits<double>::infinity();
    for (const auto& ref : m_behaviours)
        if (const Behaviour* b = ref.get())
            wake = std::min(wake, b->next_wake());
    return wake;
}

void BehaviourSystem::prune()
{
    std::erase_if(m_behaviours, [](const Ref<Behaviour>& r) { return !r.get(); });
}

} // namespace tavrosk

#include "platform/behaviours/behaviour_system.h"

#include "platform/behaviours/behaviour.h"

#include <algorithm>

namespace tavrosk {

void BehaviourSystem::track(Behaviour& behaviour)
{
    m_behaviours.push_back(Ref<Behaviour>(behaviour.object().weak_from_this(), &behaviour));
}

void BehaviourSystem::start_pending()
{
    for (std::size_t i = 0; i < m_behaviours.size(); ++i) {
        Behaviour* b = m_behaviours[i].get();
        if (b && b->enabled() && !b->m_started) {
            b->m_started = true;
            b->start();
        }
    }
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

void BehaviourSystem::resume_routines(bool end_of_frame)
{
    std::size_t count = m_behaviours.size();
    for (std::size_t i = 0; i < count; ++i) {
        Behaviour* b = m_behaviours[i].get();
        if (b && b->enabled())
            b->resume_routines(end_of_frame);
    }
}

void BehaviourSystem::prune()
{
    std::erase_if(m_behaviours, [](const Ref<Behaviour>& r) { return !r.get(); });
}

} // namespace tavrosk

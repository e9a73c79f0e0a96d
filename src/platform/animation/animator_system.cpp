/*
 * Steps a list of weakly held animators: update passes over hidden and dead entries, and dead ones
 * keep their place until prune erases them.
 */
#include "platform/animation/animator_system.h"

#include "platform/animation/animator.h"

#include <algorithm>

namespace tavrosk {

void AnimatorSystem::track(Animator& animator)
{
    m_animators.push_back(Ref<Animator>(animator.object().weak_from_this(), &animator));
}

bool AnimatorSystem::update(float dt)
{
    bool playing = false;
    // An animator tracked during the loop lies past this count and waits for the next update.
    std::size_t count = m_animators.size();
    for (std::size_t i = 0; i < count; ++i) {
        Animator* a = m_animators[i].get();
        if (a && a->object().shown_in_hierarchy()) {
            a->update(dt);
            playing = playing || a->current();
        }
    }
    return playing;
}

void AnimatorSystem::prune()
{
    std::erase_if(m_animators, [](const Ref<Animator>& r) { return !r.get(); });
}

} // namespace tavrosk

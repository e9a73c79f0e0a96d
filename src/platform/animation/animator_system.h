#pragma once

#include "platform/scene/object.h"

#include <vector>

namespace tavrosk {

class Animator;

// Advances the animators of the current scene each frame, in the order they were first shown.
class AnimatorSystem {
public:
    void track(Animator& animator);
    void clear() { m_animators.clear(); }
    // Advances every shown animator; true when one of them is playing a state.
    bool update(float dt);
    // Forgets animators whose objects are gone (after the scene's end of frame).
    void prune();

private:
    std::vector<Ref<Animator>> m_animators;
};

} // namespace tavrosk

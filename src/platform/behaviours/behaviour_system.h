#pragma once

#include "platform/scene/object.h"

#include <vector>

namespace tavrosk {

class Behaviour;

// Runs the behaviours of the current scene through the frame: their start, their frame call and
// their routines, in the order they were first shown (scene-file order, then copies).
class BehaviourSystem {
public:
    void track(Behaviour& behaviour);
    void clear() { m_behaviours.clear(); }

    // Each returns how many behaviours it started or routines it ran.
    std::size_t start_pending();
    void frame_calls();
    std::size_t resume_routines(bool end_of_frame);
    // The earliest frame-clock time a routine may go on (see Behaviour::next_wake).
    double next_wake() const;
    // Forgets behaviours whose objects are gone (after the scene's end of frame).
    void prune();

private:
    std::vector<Ref<Behaviour>> m_behaviours;
};

} // namespace tavrosk

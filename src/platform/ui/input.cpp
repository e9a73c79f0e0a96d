/*
 * Moves the input queued since the last frame into the current state and empties the queues, then
 * replays the pointer events in order, so the held state ends as the last press or release left
 * it.
 */
#include "platform/ui/input.h"

namespace tavrosk {

void Input::begin_frame()
{
    m_back = m_next_back;
    m_next_back = false;
    m_pointer.swap(m_next_pointer);
    m_next_pointer.clear();
    m_text.swap(m_next_text);
    m_next_text.clear();
    m_keys.swap(m_next_keys);
    m_next_keys.clear();
    m_wheel = m_next_wheel;
    m_next_wheel = 0;
    m_field_text = std::move(m_next_field_text);
    m_next_field_text.reset();
    m_down_this_frame = false;
    for (const auto& e : m_pointer) {
        m_position = e.position;
        if (e.phase == PointerPhase::Down) {
            m_down_this_frame = true;
            m_held = true;
        } else if (e.phase == PointerPhase::Up) {
            m_held = false;
        }
    }
}

} // namespace tavrosk

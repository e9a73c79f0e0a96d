#pragma once

#include "platform/base/math.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrosk {

// Input states of one frame. Backends (and the driver) queue events between frames; the frame
// loop takes them at its start, so they count as "this frame" for everything that runs in it.
class Input {
public:
    enum class PointerPhase { Down, Move, Up };
    struct PointerEvent {
        PointerPhase phase;
        Vec2 position;
    };

    void queue_back() { m_next_back = true; }
    void queue_pointer(PointerPhase phase, Vec2 position) { m_next_pointer.push_back({ phase, position }); }
    void queue_text(std::string utf8) { m_next_text += utf8; }
    void queue_key(int key) { m_next_keys.push_back(key); }
    void queue_wheel(float dy) { m_next_wheel += dy; }
    // The whole text of the focused field as a platform's own editor left it (a page's text
    // field over the app's): it replaces the field's text, with the caret at its end.
    void queue_field_text(std::string utf8) { m_next_field_text = std::move(utf8); }

    // Taken by the frame loop.
    void begin_frame();

    bool back_down() const { return m_back; }
    bool pointer_down() const { return m_down_this_frame; }
    bool pointer_held() const { return m_held; }
    Vec2 pointer_position() const { return m_position; }
    const std::vector<PointerEvent>& pointer_events() const { return m_pointer; }
    const std::string& text() const { return m_text; }
    const std::vector<int>& keys() const { return m_keys; }
    const std::optional<std::string>& field_text() const { return m_field_text; }
    float wheel() const { return m_wheel; }
    // Whether this frame carries any input at all.
    bool any() const
    {
        return m_back || !m_pointer.empty() || !m_text.empty() || !m_keys.empty() || m_wheel != 0 || m_field_text;
    }

    enum Key { KeyBackspace = 1, KeyDelete, KeyLeft, KeyRight, KeyHome, KeyEnd, KeyEnter, KeyTab };

private:
    bool m_next_back = false;
    std::vector<PointerEvent> m_next_pointer;
    std::string m_next_text;
    std::vector<int> m_next_keys;
    float m_next_wheel = 0;
    std::optional<std::string> m_next_field_text;

    bool m_back = false;
    bool m_down_this_frame = false;
    bool m_held = false;
    Vec2 m_position {};
    std::vector<PointerEvent> m_pointer;
    std::string m_text;
    std::vector<int> m_keys;
    float m_wheel = 0;
    std::optional<std::string> m_field_text;
};

} // namespace tavrosk

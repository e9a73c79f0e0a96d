#pragma once

#include "platform/math.h"
#include "platform/object.h"
#include "platform/pointer.h"

namespace tavrosk {

class Engine;
class TextInput;
class Dropdown;

// Turns the frame's pointer, text and key input into widget events: presses, text editing,
// scrolling, and the drag and drop events of pointer handlers. The same code serves the desktop
// window and the driver's taps and drags.
class EventSystem {
public:
    void process(Engine& engine);

    // The driver's drag: pointer down on from, begin drag, drag to point, drop on onto (if
    // given), end drag.
    void drag(Engine& engine, Object& from, Vec2 to, Object* onto);

    TextInput* focused_input() const;
    void focus(Object* input) { m_focused = input ? input->ref() : ObjectRef(); }
    // The dropdown whose option list is open (the desktop player draws and picks from it).
    Dropdown* open_dropdown() const;
    void close_dropdown() { m_open_dropdown.reset(); }

    static constexpr float drag_threshold = 10;

private:
    void pointer_down(Engine& engine, Vec2 p);
    void pointer_move(Engine& engine, Vec2 p);
    void pointer_up(Engine& engine, Vec2 p);
    void edit_text(Engine& engine);

    PointerEventData m_data;
    ObjectRef m_hit;        // front-most object under the pointer when it went down
    ObjectRef m_press;      // the control (or handler) that takes the press
    ObjectRef m_drag_target;
    ObjectRef m_scroll;
    bool m_dragging = false;
    bool m_down = false;
    ObjectRef m_focused;
    ObjectRef m_open_dropdown;
};

} // namespace tavrosk

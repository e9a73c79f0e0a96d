#pragma once

#include "platform/base/math.h"
#include "platform/scene/object.h"
#include "platform/ui/pointer.h"

#include <cstddef>

namespace tavrosk {

class Scene;
class Input;
class TextInput;
class Dropdown;

// What the event system needs of whatever runs the frame; the engine implements it.
class UiHost {
public:
    virtual ~UiHost() = default;
    virtual Scene* scene() const = 0;
    virtual Input& input() = 0;
    virtual Vec2 screen_size() const = 0;
    virtual Object* selected() const = 0;
    virtual void select(Object* object) = 0;
};

// Where the option list of an open dropdown lies on the screen (y up): below the dropdown when
// it fits there, else above; rows as tall as the dropdown, scrolled to show `first` on top.
struct DropdownList {
    Rect area;
    float row_height = 0;
    int first = 0; // the option in the top row
    int rows = 0; // rows shown
    Rect row(int option) const;
    // The option under the point, or -1.
    int option_at(Vec2 point) const;
};

// Turns the frame's pointer, text and key input into widget events: presses, text editing,
// scrolling, the open dropdown list, keyboard navigation, and the drag and drop events of pointer
// handlers. The same code serves the desktop window and the driver's taps and drags.
class EventSystem {
public:
    void process(UiHost& host);

    // The driver's drag: pointer down on from, begin drag, drag to point, drop on onto (if
    // given), end drag.
    void drag(UiHost& host, Object& from, Vec2 to, Object* onto);

    TextInput* focused_input() const;
    // Focuses the input (null: none); the caret goes to the end of its text.
    void focus(Object* input);
    // The caret of the focused input, in characters from the start.
    std::size_t caret() const;

    // The dropdown whose option list is open (the desktop player draws it).
    Dropdown* open_dropdown() const;
    void close_dropdown() { m_open_dropdown.reset(); }
    DropdownList dropdown_list(const UiHost& host) const;

    // Whether the selected control was reached with the keyboard (the player outlines it then).
    bool keyboard_navigation() const { return m_keyboard; }

    static constexpr float drag_threshold = 10;

private:
    void pointer_down(UiHost& host, Vec2 p);
    void pointer_move(UiHost& host, Vec2 p);
    void pointer_up(UiHost& host, Vec2 p);
    bool list_pointer(UiHost& host, int phase, Vec2 p);
    void open_list(UiHost& host, Object& dropdown);
    void keys(UiHost& host);
    void edit_text(UiHost& host);
    void tab(UiHost& host);
    void end_edit();

    PointerEventData m_data;
    ObjectRef m_hit; // front-most object under the pointer when it went down
    ObjectRef m_press; // the control (or handler) that takes the press
    ObjectRef m_drag_target;
    ObjectRef m_scroll;
    bool m_dragging = false;
    bool m_down = false;
    ObjectRef m_focused;
    std::size_t m_caret = 0;
    ObjectRef m_open_dropdown;
    int m_list_first = 0;
    bool m_list_press = false; // the pointer went down on the open list
    bool m_list_dragged = false;
    int m_list_press_first = 0;
    bool m_swallow_up = false; // the press closed the list; its release does nothing else
    bool m_keyboard = false;
};

} // namespace tavrosk

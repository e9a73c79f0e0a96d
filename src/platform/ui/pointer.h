#pragma once

#include "platform/base/math.h"
#include "platform/scene/object.h"

namespace tavrosk {

struct PointerEventData {
    Vec2 position {};
    Vec2 delta {};
    Vec2 press_position {};
    ObjectRef pressed; // the object the pointer went down on
    ObjectRef dragged; // the object being dragged, during a drag
};

// Behaviours that take pointer events derive from this as well and say which ones they take.
class PointerHandler {
public:
    enum Events : unsigned { Down = 1, Up = 2, Click = 4, BeginDrag = 8, Drag = 16, EndDrag = 32, Drop = 64 };
    virtual ~PointerHandler() = default;
    virtual unsigned pointer_events() const = 0;
    virtual void on_pointer_down(const PointerEventData&) { }
    virtual void on_pointer_up(const PointerEventData&) { }
    virtual void on_pointer_click(const PointerEventData&) { }
    virtual void on_begin_drag(const PointerEventData&) { }
    virtual void on_drag(const PointerEventData&) { }
    virtual void on_end_drag(const PointerEventData&) { }
    virtual void on_drop(const PointerEventData&) { }
};

} // namespace tavrosk

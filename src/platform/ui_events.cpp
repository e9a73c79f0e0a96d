/*
 * Follows one pointer gesture from press to release and turns it into either a click or a drag,
 * then handles the wheel and typed text. The press records the object hit, its control and its
 * scroll list; moves past the threshold make the gesture a drag, and the release reads that flag
 * to choose between drop and click. These targets are held as refs and looked up again at each
 * step, with a null check. The scripted drag runs the whole handler sequence in a single call,
 * without the threshold.
 */
#include "platform/ui_events.h"

#include "platform/engine.h"
#include "platform/layout.h"
#include "platform/scene.h"
#include "platform/widgets.h"

#include <cmath>

namespace tavrosk {

// Calls f on the handlers of o itself, not of its parents, whose event mask shares a bit with
// event. A null o does nothing, so the result of handler_above can be passed in unchecked.
template <class F>
static void each_handler(Object* o, unsigned event, F&& f)
{
    if (!o)
        return;
    for (auto& c : o->components())
        if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && (h->pointer_events() & event))
            f(*h);
}

// The nearest object from o upwards that takes the event.
static Object* handler_above(Object* o, unsigned event)
{
    for (; o; o = o->parent())
        for (auto& c : o->components())
            if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && (h->pointer_events() & event))
                return o;
    return nullptr;
}

// Finds the nearest object that can take a press: a widget, or a handler of Click or Down.
// Comparing handler_above with o asks whether o itself carries the handler, since the search would
// otherwise end at a parent or null.
static Object* control_above(Object* o)
{
    for (; o; o = o->parent())
        if (o->get<Button>() || o->get<TextInput>() || o->get<Dropdown>()
            || handler_above(o, PointerHandler::Click | PointerHandler::Down) == o)
            return o;
    return nullptr;
}

static Object* scroll_above(Object* o)
{
    for (; o; o = o->parent())
        if (o->get<ScrollList>())
            return o;
    return nullptr;
}

TextInput* EventSystem::focused_input() const
{
    Object* o = m_focused.get();
    // A hidden input gets no typing, but m_focused is kept, so it has the focus again once shown.
    return o && o->shown_in_hierarchy() ? o->get<TextInput>() : nullptr;
}

Dropdown* EventSystem::open_dropdown() const
{
    Object* o = m_open_dropdown.get();
    return o && o->shown_in_hierarchy() ? o->get<Dropdown>() : nullptr;
}

void EventSystem::process(Engine& engine)
{
    if (!engine.scene())
        return;
    for (const auto& e : engine.input().pointer_events()) {
        switch (e.phase) {
        case Input::PointerPhase::Down:
            pointer_down(engine, e.position);
            break;
        case Input::PointerPhase::Move:
            pointer_move(engine, e.position);
            break;
        case Input::PointerPhase::Up:
            pointer_up(engine, e.position);
            break;
        }
    }
    if (float wheel = engine.input().wheel(); wheel != 0) {
        // The wheel acts on the list under the pointer now, whichever list the press recorded.
        Object* hit = layout::hit_test(*engine.scene(), engine.input().pointer_position());
        if (Object* s = scroll_above(hit))
            s->get<ScrollList>()->scroll_by(-wheel * 120);
    }
    // Runs after the pointer events, so an input focused by a tap in this frame already receives
    // the frame's text.
    edit_text(engine);
}

void EventSystem::pointer_down(Engine& engine, Vec2 p)
{
    m_down = true;
    m_dragging = false;
    m_data = {};
    m_data.position = m_data.press_position = p;
    Object* hit = layout::hit_test(*engine.scene(), p);
    // The hit object may be a label inside a button: m_hit keeps the label for the drag and
    // release handlers, m_press the button for the click.
    m_hit = hit ? hit->ref() : ObjectRef();
    Object* control = control_above(hit);
    m_press = control ? control->ref() : ObjectRef();
    m_data.pressed = m_press;
    Object* scroll = scroll_above(hit);
    m_scroll = scroll ? scroll->ref() : ObjectRef();
    if (control)
        engine.select(control);
    each_handler(handler_above(hit, PointerHandler::Down), PointerHandler::Down, [&](PointerHandler& h) { h.on_pointer_down(m_data); });
}

void EventSystem::pointer_move(Engine& engine, Vec2 p)
{
    // The old position must be read before it is overwritten. This also happens with the pointer
    // up, when nothing more follows.
    Vec2 last = m_data.position;
    m_data.delta = { p.x - last.x, p.y - last.y };
    m_data.position = p;
    if (!m_down)
        return;
    if (!m_dragging) {
        float dx = p.x - m_data.press_position.x, dy = p.y - m_data.press_position.y;
        // An offset of (6, 7) is about 9.2 and still a press; (6, 8) is exactly 10 and starts the
        // drag. Once started, moving back does not turn it into a press again.
        if (std::sqrt(dx * dx + dy * dy) < drag_threshold)
            return;
        m_dragging = true;
        // Searched from the object hit at the press, as the pointer may have left it by now.
        Object* target = handler_above(m_hit.get(), PointerHandler::BeginDrag | PointerHandler::Drag);
        m_drag_target = target ? target->ref() : ObjectRef();
        m_data.dragged = m_drag_target;
        each_handler(target, PointerHandler::BeginDrag, [&](PointerHandler& h) { h.on_begin_drag(m_data); });
    }
    // A drag handler takes precedence over scrolling; the list moves only when the gesture has no
    // drag target. The move that begins the drag also delivers its first drag event.
    if (Object* target = m_drag_target.get())
        each_handler(target, PointerHandler::Drag, [&](PointerHandler& h) { h.on_drag(m_data); });
    else if (Object* s = m_scroll.get())
        s->get<ScrollList>()->scroll_by(m_data.delta.y);
    (void)engine;
}

void EventSystem::pointer_up(Engine& engine, Vec2 p)
{
    if (!m_down)
        return;
    m_down = false;
    m_data.position = p;
    Object* hit = layout::hit_test(*engine.scene(), p);
    if (m_dragging) {
        // The drop goes to what lies under the release point, and comes before the end of the
        // drag, so on_end_drag runs when the drop has been handled.
        each_handler(handler_above(hit, PointerHandler::Drop), PointerHandler::Drop, [&](PointerHandler& h) { h.on_drop(m_data); });
        each_handler(m_drag_target.get(), PointerHandler::EndDrag, [&](PointerHandler& h) { h.on_end_drag(m_data); });
        m_dragging = false;
        m_drag_target.reset();
        // A drag ends here, so scrolling a list by one of its buttons does not click the button,
        // and the focus stays as it was.
        return;
    }
    // Up handlers are looked up from the pressed object, even when the release is elsewhere.
    each_handler(handler_above(m_hit.get(), PointerHandler::Up), PointerHandler::Up, [&](PointerHandler& h) { h.on_pointer_up(m_data); });
    Object* control = m_press.get();
    // Releasing away from the pressed control cancels the click and drops the text focus.
    if (!control || !hit || !hit->is_descendant_of(*control)) {
        m_focused.reset();
        return;
    }
    if (auto* b = control->get<Button>()) {
        b->press();
    } else if (auto* in = control->get<TextInput>()) {
        if (in->interactable)
            m_focused = control->ref();
    } else if (auto* d = control->get<Dropdown>()) {
        if (d->interactable)
            m_open_dropdown = control->ref();
    }
    // Click handlers run after the widget's own action, and also when press() refused.
    each_handler(handler_above(control, PointerHandler::Click), PointerHandler::Click, [&](PointerHandler& h) { h.on_pointer_click(m_data); });
}

void EventSystem::drag(Engine& engine, Object& from, Vec2 to, Object* onto)
{
    m_data = {};
    Rect r = layout::screen_rect(from);
    // Starts at the centre of the object: x 100 and width 40 give 120.
    m_data.position = m_data.press_position = { r.x + r.w / 2, r.y + r.h / 2 };
    m_data.pressed = from.ref();
    Object* target = handler_above(&from, PointerHandler::BeginDrag | PointerHandler::Drag | PointerHandler::Down);
    each_handler(handler_above(&from, PointerHandler::Down), PointerHandler::Down, [&](PointerHandler& h) { h.on_pointer_down(m_data); });
    m_data.dragged = target ? target->ref() : ObjectRef();
    each_handler(target, PointerHandler::BeginDrag, [&](PointerHandler& h) { h.on_begin_drag(m_data); });
    // The whole way is one step, so delta is the full distance and must be taken before position
    // changes.
    m_data.delta = { to.x - m_data.position.x, to.y - m_data.position.y };
    m_data.position = to;
    each_handler(target, PointerHandler::Drag, [&](PointerHandler& h) { h.on_drag(m_data); });
    // Without a given target the hit test runs after the drag handlers, and so sees objects where
    // those have moved them.
    Object* drop = onto ? onto : layout::hit_test(*engine.scene(), to);
    each_handler(handler_above(drop, PointerHandler::Drop), PointerHandler::Drop, [&](PointerHandler& h) { h.on_drop(m_data); });
    each_handler(target, PointerHandler::EndDrag, [&](PointerHandler& h) { h.on_end_drag(m_data); });
}

void EventSystem::edit_text(Engine& engine)
{
    TextInput* in = focused_input();
    if (!in)
        return;
    // Edits a copy and hands it over once at the end, so several keys in a frame cause at most one
    // change event.
    std::string text = in->text;
    bool changed = false;
    for (int key : engine.input().keys()) {
        if (key == Input::KeyBackspace && !text.empty()) {
            // Remove one UTF-8 character.
            std::size_t i = text.size() - 1;
            // Continuation bytes have the form 10xxxxxx. For "aé" (61 C3 A9) the loop steps back
            // from A9 to C3, and erasing from there leaves "a".
            while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                --i;
            text.erase(i);
            changed = true;
        } else if (key == Input::KeyEnter) {
            in->on_end_edit.invoke(text);
            m_focused.reset();
        }
    }
    if (!engine.input().text().empty()) {
        text += engine.input().text();
        changed = true;
    }
    if (changed)
        in->set_text(text);
}

} // namespace tavrosk

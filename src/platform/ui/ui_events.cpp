/*
 * Turns one frame's input into calls on objects: process() replays the pointer events in order,
 * then applies the wheel and last the keys. An open dropdown list is asked first, through
 * list_pointer(); what it leaves becomes a press, a drag or a click and climbs from the object to
 * the nearest one that handles it. Between events, objects are held by reference and looked up
 * again at each use, as they may be gone by then. Pointer and Tab move the editing focus through
 * focus(), keys() edits the focused text, and end_edit() closes the edit.
 */
#include "platform/ui/ui_events.h"

#include "platform/ui/input.h"
#include "platform/ui/layout.h"
#include "platform/scene/scene.h"
#include "platform/base/text.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace tavrosk {

namespace {

template <class F> void each_handler(Object* o, unsigned event, F&& f)
{
    if (!o)
        return;
    // A copy: a handler may add components to its object while we walk. Components leave only
    // with their object, which goes after the frame.
    std::vector<PointerHandler*> handlers;
    for (auto& c : o->components())
        if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && (h->pointer_events() & event))
            handlers.push_back(h);
    for (auto* h : handlers)
        f(*h);
}

// The nearest object from o upwards that takes the event.
Object* handler_above(Object* o, unsigned event)
{
    // The event may be several flags joined; a handler that takes one of them is enough.
    for (; o; o = o->parent())
        for (auto& c : o->components())
            if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && (h->pointer_events() & event))
                return o;
    return nullptr;
}

// handler_above() starts at o itself, so comparing its result with o asks whether o, and not some
// parent, takes the click or press.
Object* control_above(Object* o)
{
    for (; o; o = o->parent())
        if (o->get<Button>() || o->get<TextInput>() || o->get<Dropdown>()
            || handler_above(o, PointerHandler::Click | PointerHandler::Down) == o)
            return o;
    return nullptr;
}

Object* scroll_above(Object* o)
{
    for (; o; o = o->parent())
        if (o->get<ScrollList>())
            return o;
    return nullptr;
}

// Pointer deltas are screen pixels; a scroll list measures in its own layout units.
void scroll(Object& list, Vec2 screen_delta)
{
    // At scale 0.5, a move of 30 pixels is 60 units. An axis without a positive scale passes the
    // pixels on unchanged.
    Vec3 k = list.lossy_scale();
    list.get<ScrollList>()->scroll_by(
        { k.x > 0 ? screen_delta.x / k.x : screen_delta.x, k.y > 0 ? screen_delta.y / k.y : screen_delta.y });
}

// Byte offset of character index chars in UTF-8 text (clamped to the end).
std::size_t byte_at(const std::string& text, std::size_t chars)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted. In a text of a
    // one-byte, a two-byte and a one-byte letter, character 2 starts at byte 3.
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (n++ == chars)
            return i;
    }
    return text.size();
}

// What a key stroke may add to an input of this content type.
std::string filter_typed(TextInput::Content content, const std::string& typed)
{
    std::string out;
    for (char ch : typed) {
        auto c = static_cast<unsigned char>(ch);
        // Line breaks and tabs fall out here too. Bytes from 0x80 up pass for content other than
        // Number, so letters of several bytes stay whole.
        if (c < 0x20 || c == 0x7F)
            continue;
        if (content == TextInput::Content::Number && !(c >= '0' && c <= '9'))
            continue;
        if (content == TextInput::Content::Email && c == ' ')
            continue;
        out += ch;
    }
    return sanitize_utf8(out);
}

// Keyboard focus goes only where a pointer press could.
bool navigable(const Object& o) { return control_reachable(o); }

} // namespace

Rect DropdownList::row(int option) const
{
    // Rows run down from the top edge while y grows upwards. With the area from y 100 to 220, rows
    // of 40 and first 3, option 4 lies between 140 and 180.
    float top = area.y + area.h - float(option - first) * row_height;
    return { area.x, top - row_height, area.w, row_height };
}

int DropdownList::option_at(Vec2 point) const
{
    for (int i = first; i < first + rows; ++i)
        if (row(i).contains(point))
            return i;
    return -1;
}

// Null while the focused object is hidden, although the reference is kept; if it is shown again,
// it still has the focus.
TextInput* EventSystem::focused_input() const
{
    Object* o = m_focused.get();
    return o && o->shown_in_hierarchy() ? o->get<TextInput>() : nullptr;
}

// Puts the caret behind the last character. Null just drops the focus: on_end_edit is invoked by
// end_edit(), not here.
void EventSystem::focus(Object* input)
{
    m_focused = input ? input->ref() : ObjectRef();
    auto* in = input ? input->get<TextInput>() : nullptr;
    m_caret = in ? utf8_length(in->text) : 0;
}

// Limited on reading, because the input's text may have been set to something shorter since the
// caret was stored.
std::size_t EventSystem::caret() const
{
    TextInput* in = focused_input();
    return in ? std::min(m_caret, utf8_length(in->text)) : 0;
}

Dropdown* EventSystem::open_dropdown() const
{
    Object* o = m_open_dropdown.get();
    return o && o->shown_in_hierarchy() ? o->get<Dropdown>() : nullptr;
}

// Worked out anew on each call from the control's present place on the screen. Without an open
// dropdown, or without options, the list comes back in its default state.
DropdownList EventSystem::dropdown_list(const UiHost& host) const
{
    DropdownList list;
    Dropdown* d = open_dropdown();
    if (!d || d->options.empty())
        return list;
    Rect r = layout::screen_rect(d->object());
    int n = static_cast<int>(d->options.size());
    list.row_height = r.h > 1 ? r.h : 40;
    float screen_h = host.screen_size().y;
    int below = static_cast<int>(std::floor(r.y / list.row_height));
    int above = static_cast<int>(std::floor((screen_h - r.y - r.h) / list.row_height));
    // Down is preferred when four rows, or all if fewer, fit there; otherwise the roomier side
    // wins. Ten options with room for 2 rows below and 6 above open upwards with 6 rows.
    bool down = below >= std::min(n, 4) || below >= above;
    // One row is shown even when neither side has room. Since rows never exceeds n, the upper
    // bound of the clamp below cannot turn negative.
    list.rows = std::max(1, std::min(n, down ? below : above));
    list.first = std::clamp(m_list_first, 0, n - list.rows);
    float h = float(list.rows) * list.row_height;
    list.area = { r.x, down ? r.y - h : r.y + r.h, r.w, h };
    return list;
}

void EventSystem::open_list(UiHost& host, Object& dropdown)
{
    m_open_dropdown = dropdown.ref();
    m_list_first = 0;
    // The first layout only tells how many rows fit; then the current value is moved to the
    // middle. Value 10 with 6 rows starts at 7, and dropdown_list() limits that near the end of
    // the options.
    DropdownList list = dropdown_list(host);
    m_list_first = std::max(0, dropdown.get<Dropdown>()->value() - list.rows / 2);
}

void EventSystem::process(UiHost& host)
{
    if (!host.scene())
        return;
    for (const auto& e : host.input().pointer_events()) {
        switch (e.phase) {
        case Input::PointerPhase::Down:
            pointer_down(host, e.position);
            break;
        case Input::PointerPhase::Move:
            pointer_move(host, e.position);
            break;
        case Input::PointerPhase::Up:
            pointer_up(host, e.position);
            break;
        }
    }
    if (float wheel = host.input().wheel(); wheel != 0) {
        if (open_dropdown()) {
            m_list_first = dropdown_list(host).first - static_cast<int>(std::lround(wheel));
            // Storing the limited value back keeps turns past the end from piling up, which would
            // have to be undone before the list moved again.
            m_list_first = dropdown_list(host).first;
        } else {
            Object* hit = layout::hit_test(*host.scene(), host.input().pointer_position());
            // The wheel turns a list that only scrolls sideways sideways.
            if (Object* s = scroll_above(hit)) {
                auto* list = s->get<ScrollList>();
                list->scroll_by(list->vertical ? Vec2 { 0, -wheel * 120 } : Vec2 { wheel * 120, 0 });
            }
        }
    }
    keys(host);
}

// The open list takes every press: a row chooses its option, anywhere else closes the list.
bool EventSystem::list_pointer(UiHost& host, int phase, Vec2 p)
{
    // Phase 0 is down, 1 move and 2 up. A result of true means that the event is used up and the
    // caller must stop.
    if (phase == 0) {
        if (!open_dropdown())
            return false;
        DropdownList list = dropdown_list(host);
        if (list.area.contains(p)) {
            m_list_press = true;
            m_list_dragged = false;
            m_list_press_first = list.first;
            m_data.press_position = p;
        } else {
            close_dropdown();
            // The press that closes the list reaches nothing beneath it, and this flag uses up its
            // release as well.
            m_swallow_up = true;
        }
        return true;
    }
    if (phase == 1) {
        if (!m_list_press)
            return false;
        DropdownList list = dropdown_list(host);
        float dy = p.y - m_data.press_position.y;
        if (std::fabs(dy) >= drag_threshold)
            m_list_dragged = true;
        // Rows are counted from the press and not from the last move, so rounding does not add up:
        // 90 pixels with rows of 40 is 2.25, and a list pressed at first 3 goes to 5.
        if (m_list_dragged && list.row_height > 0) {
            // Dragging up shows the options further down.
            m_list_first = m_list_press_first + static_cast<int>(std::lround(dy / list.row_height));
            m_list_first = dropdown_list(host).first;
        }
        return true;
    }
    if (m_list_press) {
        m_list_press = false;
        DropdownList list = dropdown_list(host);
        Dropdown* d = open_dropdown();
        int option = list.option_at(p);
        // A drag that ends on a row chooses nothing. The list closes before set_value(), so code
        // run by the new value finds it closed.
        if (!m_list_dragged && d && option >= 0) {
            close_dropdown();
            d->set_value(option);
        }
        return true;
    }
    if (m_swallow_up) {
        m_swallow_up = false;
        return true;
    }
    return false;
}

// The focus is cleared before the callback, so a focus that the callback sets is not wiped
// afterwards. An input that is hidden by now loses the focus without a callback.
void EventSystem::end_edit()
{
    Object* o = m_focused.get();
    m_focused.reset();
    if (o && o->shown_in_hierarchy())
        if (auto* in = o->get<TextInput>())
            in->on_end_edit.invoke(in->text);
}

void EventSystem::pointer_down(UiHost& host, Vec2 p)
{
    m_keyboard = false;
    if (list_pointer(host, 0, p))
        return;
    m_down = true;
    m_dragging = false;
    m_data = {};
    m_data.position = m_data.press_position = p;
    // The hit object, its control and the list around it are all fixed at the press; later moves
    // and the release work with these, wherever the pointer has gone.
    Object* hit = layout::hit_test(*host.scene(), p);
    m_hit = hit ? hit->ref() : ObjectRef();
    Object* control = control_above(hit);
    m_press = control ? control->ref() : ObjectRef();
    m_data.pressed = m_hit; // what the pointer went down on, a control or not (a picture to drag)
    Object* scroll = scroll_above(hit);
    m_scroll = scroll ? scroll->ref() : ObjectRef();
    // Pressing anything else ends the editing of the focused input first.
    if (m_focused.get() && m_focused.get() != control)
        end_edit();
    if (control)
        host.select(control);
    each_handler(handler_above(hit, PointerHandler::Down), PointerHandler::Down,
        [&](PointerHandler& h) { h.on_pointer_down(m_data); });
}

void EventSystem::pointer_move(UiHost& host, Vec2 p)
{
    if (list_pointer(host, 1, p))
        return;
    // The position is kept up to date even with no button down, so the delta is the step since the
    // last event and not the way from the press.
    Vec2 last = m_data.position;
    m_data.delta = { p.x - last.x, p.y - last.y };
    m_data.position = p;
    if (!m_down)
        return;
    if (!m_dragging) {
        float dx = p.x - m_data.press_position.x, dy = p.y - m_data.press_position.y;
        if (std::sqrt(dx * dx + dy * dy) < drag_threshold)
            return;
        // From here on the gesture can no longer end as a click. The target is chosen once, from
        // the pressed object, and gets on_begin_drag and its first on_drag in the same move.
        m_dragging = true;
        Object* target = handler_above(m_hit.get(), PointerHandler::BeginDrag | PointerHandler::Drag);
        m_drag_target = target ? target->ref() : ObjectRef();
        m_data.dragged = m_drag_target;
        each_handler(target, PointerHandler::BeginDrag, [&](PointerHandler& h) { h.on_begin_drag(m_data); });
    }
    // A drag target takes the movement for itself; the list around the pressed object scrolls only
    // when there is none.
    if (Object* target = m_drag_target.get())
        each_handler(target, PointerHandler::Drag, [&](PointerHandler& h) { h.on_drag(m_data); });
    else if (Object* s = m_scroll.get())
        scroll(*s, m_data.delta);
}

void EventSystem::pointer_up(UiHost& host, Vec2 p)
{
    if (list_pointer(host, 2, p))
        return;
    if (!m_down)
        return;
    m_down = false;
    m_data.position = p;
    Object* hit = layout::hit_test(*host.scene(), p);
    // Drop goes out before EndDrag, so the receiver is told while the drag is still on. The return
    // skips the click part, so scrolling a list by one of its buttons does not press that button.
    if (m_dragging) {
        each_handler(handler_above(hit, PointerHandler::Drop), PointerHandler::Drop,
            [&](PointerHandler& h) { h.on_drop(m_data); });
        each_handler(m_drag_target.get(), PointerHandler::EndDrag, [&](PointerHandler& h) { h.on_end_drag(m_data); });
        m_dragging = false;
        m_drag_target.reset();
        return;
    }
    each_handler(handler_above(m_hit.get(), PointerHandler::Up), PointerHandler::Up,
        [&](PointerHandler& h) { h.on_pointer_up(m_data); });
    Object* control = m_press.get();
    // A click needs the release on the control that was pressed; the hit may be one of its parts,
    // such as a caption. Letting go elsewhere cancels it.
    if (!control || !hit || !hit->is_descendant_of(*control))
        return;
    if (auto* b = control->get<Button>()) {
        b->press();
    } else if (control->get<TextInput>()) {
        if (control_usable(*control).value_or(false) && m_focused.get() != control)
            focus(control);
    } else if (control->get<Dropdown>()) {
        if (control_usable(*control).value_or(false))
            open_list(host, *control);
    }
    each_handler(handler_above(control, PointerHandler::Click), PointerHandler::Click,
        [&](PointerHandler& h) { h.on_pointer_click(m_data); });
}

// Plays a whole drag in one call, from the centre of the object, without going through the press
// state of the real pointer. A given onto is used as the drop place in place of a hit test.
void EventSystem::drag(UiHost& host, Object& from, Vec2 to, Object* onto)
{
    m_data = {};
    Rect r = layout::screen_rect(from);
    m_data.position = m_data.press_position = { r.x + r.w / 2, r.y + r.h / 2 };
    m_data.pressed = from.ref();
    Object* target = handler_above(&from, PointerHandler::BeginDrag | PointerHandler::Drag | PointerHandler::Down);
    each_handler(handler_above(&from, PointerHandler::Down), PointerHandler::Down,
        [&](PointerHandler& h) { h.on_pointer_down(m_data); });
    m_data.dragged = target ? target->ref() : ObjectRef();
    each_handler(target, PointerHandler::BeginDrag, [&](PointerHandler& h) { h.on_begin_drag(m_data); });
    // The way is one single step: from a centre at (100, 100) to (300, 150) the handlers get a
    // delta of (200, 50).
    m_data.delta = { to.x - m_data.position.x, to.y - m_data.position.y };
    m_data.position = to;
    each_handler(target, PointerHandler::Drag, [&](PointerHandler& h) { h.on_drag(m_data); });
    Object* drop = onto ? onto : layout::hit_test(*host.scene(), to);
    each_handler(
        handler_above(drop, PointerHandler::Drop), PointerHandler::Drop, [&](PointerHandler& h) { h.on_drop(m_data); });
    each_handler(target, PointerHandler::EndDrag, [&](PointerHandler& h) { h.on_end_drag(m_data); });
}

void EventSystem::tab(UiHost& host)
{
    std::vector<Object*> controls;
    for (Object* o : layout::draw_order(*host.scene()))
        if (navigable(*o))
            controls.push_back(o);
    if (controls.empty())
        return;
    // Follows drawing order and wraps from the last control to the first, which is also where it
    // starts when the selected object is not in the list.
    auto at = std::find(controls.begin(), controls.end(), host.selected());
    Object* next = at == controls.end() || std::next(at) == controls.end() ? controls.front() : *std::next(at);
    // The old input's on_end_edit runs before the next one is selected and focused.
    end_edit();
    close_dropdown();
    host.select(next);
    m_keyboard = true;
    if (next->get<TextInput>())
        focus(next);
}

void EventSystem::keys(UiHost& host)
{
    TextInput* in = focused_input();
    std::string text = in ? in->text : std::string();
    std::size_t caret = std::min(m_caret, utf8_length(text));
    bool changed = false;
    // Edits gather in the local text and reach the input through one set_text(). The caret is
    // limited again afterwards because the input may hold a shorter text than it was given.
    auto commit = [&] {
        if (!changed || !in)
            return;
        changed = false;
        in->set_text(text);
        m_caret = std::min(caret, utf8_length(in->text));
    };
    if (in && host.input().field_text()) {
        // Replaces the whole text first, so typed characters and keys of the same frame apply on
        // top of it.
        text = filter_typed(in->content, *host.input().field_text());
        if (in->character_limit > 0)
            text = utf8_truncate(text, static_cast<std::size_t>(in->character_limit));
        caret = utf8_length(text);
        changed = text != in->text;
    }
    if (in && !host.input().text().empty()) {
        std::string typed = filter_typed(in->content, host.input().text());
        if (in->character_limit > 0) {
            // The inner minimum keeps the unsigned subtraction from wrapping: with a limit of 5
            // and 7 characters already there, room is 5 - 5 = 0.
            std::size_t room = static_cast<std::size_t>(in->character_limit)
                - std::min(utf8_length(text), static_cast<std::size_t>(in->character_limit));
            typed = utf8_truncate(typed, room);
        }
        if (!typed.empty()) {
            text.insert(byte_at(text, caret), typed);
            caret += utf8_length(typed);
            changed = true;
        }
    }
    for (int key : host.input().keys()) {
        if (key == Input::KeyTab) {
            // Has to come before tab(), whose end_edit() passes the input's own text to the
            // callback; pending edits would be missing from it.
            commit();
            tab(host);
            in = focused_input();
            // The buffer now belongs to the newly focused input, so later keys of this frame edit
            // that one.
            text = in ? in->text : std::string();
            caret = m_caret;
            continue;
        }
        if (key == Input::KeyEnter) {
            if (in) {
                commit();
                end_edit();
                in = nullptr;
            } else if (Object* s = host.selected(); s && m_keyboard && navigable(*s)) {
                // Works only for a selection made by Tab: tab() sets m_keyboard and a pointer
                // press clears it.
                if (auto* b = s->get<Button>())
                    b->press();
                else if (s->get<Dropdown>())
                    open_dropdown() ? close_dropdown() : open_list(host, *s);
            }
            continue;
        }
        if (!in)
            continue;
        std::size_t length = utf8_length(text);
        switch (key) {
        case Input::KeyBackspace:
            if (caret > 0) {
                // Removes a whole character, whatever its bytes: behind a one-byte and a two-byte
                // letter the caret is 2, and bytes 1 and 2 go.
                std::size_t from = byte_at(text, caret - 1);
                text.erase(from, byte_at(text, caret) - from);
                --caret;
                changed = true;
            }
            break;
        case Input::KeyDelete:
            if (caret < length) {
                std::size_t from = byte_at(text, caret);
                text.erase(from, byte_at(text, caret + 1) - from);
                changed = true;
            }
            break;
        case Input::KeyLeft:
            caret = caret > 0 ? caret - 1 : 0;
            break;
        case Input::KeyRight:
            caret = std::min(caret + 1, length);
            break;
        case Input::KeyHome:
            caret = 0;
            break;
        case Input::KeyEnd:
            caret = length;
            break;
        default:
            break;
        }
        m_caret = caret;
    }
    if (in) {
        m_caret = caret;
        commit();
    }
}

} // namespace tavrosk

/*
 * Changes widget state on request and tells the bindings. The text and dropdown setters bring a
 * value into its allowed range, drop it if nothing changed, and store it before the change event
 * runs, so handlers read the new state. Button presses are checked against the reachability rules
 * at the end, which combine a control's own flag, its canvas groups and what covers it.
 */
#include "platform/ui/widgets.h"

#include "platform/io/services.h"
#include "platform/scene/scene.h"
#include "platform/ui/layout.h"

#include <algorithm>

namespace tavrosk {

bool Button::can_press() const { return control_reachable(object()); }

bool Button::press()
{
    if (!can_press())
        return false;
    // Selecting comes first, so a binding that selects another object has the last word.
    scene().host().select(&object());
    on_click.invoke();
    return true;
}

void TextInput::set_text(std::string value)
{
    if (character_limit > 0) {
        // Cut at a character boundary, counting UTF-8 sequences.
        std::size_t chars = 0, i = 0;
        while (i < value.size()) {
            unsigned char c = static_cast<unsigned char>(value[i]);
            // The lead byte gives the sequence length; a stray continuation byte counts as one
            // character, so the loop still advances. With a limit of 2, "aéb" (1, 2 and 1 bytes)
            // is cut at byte 3, leaving "aé".
            std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            if (chars == static_cast<std::size_t>(character_limit)) {
                value.resize(i);
                break;
            }
            i += len;
            ++chars;
        }
    }
    // Compared after the cut, so typing into a full field runs no event.
    if (value == text)
        return;
    text = std::move(value);
    on_value_changed.invoke(text);
}

int Dropdown::clamp(int v) const
{
    // With no options last is -1 and the result is 0; with three options 7 becomes 2.
    int last = static_cast<int>(options.size()) - 1;
    return std::max(0, std::min(v, std::max(last, 0)));
}

void Dropdown::set_value(int v)
{
    v = clamp(v);
    if (v == m_value)
        return;
    m_value = v;
    on_value_changed.invoke(m_value);
}

void Dropdown::set_value_without_notify(int v) { m_value = clamp(v); }

void Dropdown::clear_options()
{
    options.clear();
    // The selection stays as it is, as with the platform's own lists; it is clamped on the next set.
}

std::string Dropdown::caption() const
{
    // The value can lie past the end once the options are cleared, which gives an empty caption.
    if (m_value >= 0 && static_cast<std::size_t>(m_value) < options.size())
        return options[static_cast<std::size_t>(m_value)];
    return {};
}

void ScrollList::scroll_by(Vec2 delta)
{
    Object* c = content();
    if (!c)
        return;
    Vec2 range = c->rect_size() - object().rect_size();
    // A list whose content fits rests at its start.
    if (vertical)
        normalized_position = range.y > 0 ? std::clamp(normalized_position - delta.y / range.y, 0.0f, 1.0f) : 1;
    if (horizontal)
        horizontal_position = range.x > 0 ? std::clamp(horizontal_position - delta.x / range.x, 0.0f, 1.0f) : 0;
}

void SoundSource::play()
{
    // Counted even when the host has no audio.
    ++m_plays;
    SceneHost& host = scene().host();
    if (auto* audio = host.audio())
        audio->play(*this, host.content_path(clip));
}

void SoundSource::stop()
{
    if (auto* audio = scene().host().audio())
        audio->stop(*this);
}

void SoundSource::hierarchy_changed(bool active)
{
    // Plays on the first activation only; hiding and showing the object again does not restart it.
    if (active && play_on_start && !m_started) {
        m_started = true;
        play();
    }
}

std::optional<bool> control_usable(const Object& o)
{
    bool own;
    if (auto* b = o.get<Button>())
        own = b->interactable;
    else if (auto* in = o.get<TextInput>())
        own = in->interactable;
    else if (auto* d = o.get<Dropdown>())
        own = d->interactable;
    else
        return std::nullopt;
    if (!own || !o.shown_in_hierarchy())
        return false;
    // The walk starts at the control itself, so a group on the same object counts too.
    for (const Object* p = &o; p; p = p->parent())
        if (auto* g = p->get<CanvasGroup>(); g && !g->interactable)
            return false;
    return true;
}

bool control_reachable(const Object& o) { return control_usable(o).value_or(false) && !layout::cover_of(o); }

} // namespace tavrosk

#pragma once

#include "platform/behaviours/binding.h"
#include "platform/io/texture.h"
#include "platform/base/math.h"
#include "platform/scene/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrosk {

enum class TextAlign { Left, Center, Right };

class Label : public Component {
public:
    static constexpr const char* kind = "Label";
    std::string text;
    float font_size = 48;
    Color color { 0.1f, 0.1f, 0.1f, 1 };
    TextAlign align = TextAlign::Center;
    bool bold = false;
    std::unique_ptr<Component> clone() const override { return std::make_unique<Label>(*this); }
};

class Button : public Component {
public:
    static constexpr const char* kind = "Button";
    bool interactable = true;
    Event<> on_click;
    // Runs the click as a press would: the button becomes the selected control, then its
    // bindings run. Refused (false) when the button cannot be reached (control_reachable).
    bool press();
    bool can_press() const;
    std::unique_ptr<Component> clone() const override { return std::make_unique<Button>(*this); }
    void remap_refs(const ObjectRemap& r) override { on_click.remap(r); }
};

class TextInput : public Component {
public:
    static constexpr const char* kind = "TextInput";
    enum class Content { Standard, Email, Number, Password };
    std::string text;
    std::string placeholder;
    int character_limit = 0; // 0: no limit, in characters
    Content content = Content::Standard;
    bool interactable = true;
    Event<std::string> on_value_changed;
    Event<std::string> on_end_edit;
    void set_text(std::string value); // runs on_value_changed when the text changes
    std::unique_ptr<Component> clone() const override { return std::make_unique<TextInput>(*this); }
    void remap_refs(const ObjectRemap& r) override
    {
        on_value_changed.remap(r);
        on_end_edit.remap(r);
    }
};

class Dropdown : public Component {
public:
    static constexpr const char* kind = "Dropdown";
    std::vector<std::string> options;
    bool interactable = true;
    Event<int> on_value_changed;

    int value() const { return m_value; }
    // Clamps to the options; runs the change event only when the value changes.
    void set_value(int v);
    void set_value_without_notify(int v);
    void clear_options();
    void add_option(std::string text) { options.push_back(std::move(text)); }
    std::string caption() const;
    std::unique_ptr<Component> clone() const override { return std::make_unique<Dropdown>(*this); }
    void remap_refs(const ObjectRemap& r) override { on_value_changed.remap(r); }

private:
    int clamp(int v) const;
    int m_value = 0;
};

class ScrollList : public Component {
public:
    static constexpr const char* kind = "ScrollList";
    bool vertical = true;
    bool horizontal = false;
    // Vertically 1 is the top and 0 the bottom; horizontally 0 is the left end and 1 the right.
    float normalized_position = 1;
    float horizontal_position = 0;
    Object* content() const { return object().child(0); }
    void scroll_to_top() { normalized_position = 1; }
    // Moves the content with a drag of delta layout units (x: rightwards, y: upwards), along the
    // axes the list scrolls on.
    void scroll_by(Vec2 delta);
    std::unique_ptr<Component> clone() const override { return std::make_unique<ScrollList>(*this); }
};

class Picture : public Component {
public:
    static constexpr const char* kind = "Picture";
    Color color {};
    std::string sprite; // asset path under the content folder, empty for a plain colour
    bool preserve_aspect = false;
    bool raycast_target = true;
    float corner_radius = 0;
    std::unique_ptr<Component> clone() const override { return std::make_unique<Picture>(*this); }
};

class RawImage : public Component {
public:
    static constexpr const char* kind = "RawImage";
    std::shared_ptr<Texture> texture;
    Color color {};
    std::unique_ptr<Component> clone() const override { return std::make_unique<RawImage>(*this); }
};

class SoundSource : public Component, public Playable {
public:
    static constexpr const char* kind = "SoundSource";
    std::string clip; // asset path under the content folder
    float volume = 1;
    bool loop = false;
    bool play_on_start = false;
    void play() override;
    void stop();
    int play_count() const { return m_plays; }
    std::unique_ptr<Component> clone() const override { return std::make_unique<SoundSource>(*this); }
    void hierarchy_changed(bool active) override;

private:
    int m_plays = 0;
    bool m_started = false;
};

class CanvasGroup : public Component {
public:
    static constexpr const char* kind = "CanvasGroup";
    float alpha = 1;
    bool interactable = true;
    bool blocks_raycasts = true;
    std::unique_ptr<Component> clone() const override { return std::make_unique<CanvasGroup>(*this); }
};

// A root of drawing. An overlay canvas is drawn above everything else, in sorting order.
class Canvas : public Component {
public:
    static constexpr const char* kind = "Canvas";
    bool overlay = false;
    int sorting_order = 0;
    std::unique_ptr<Component> clone() const override { return std::make_unique<Canvas>(*this); }
};

class AspectRatioFitter : public Component {
public:
    static constexpr const char* kind = "AspectRatioFitter";
    // How the rectangle keeps width / height at aspect_ratio: by changing the other side, or by
    // filling the parent as far as it can without overflowing it (fit) or without a gap (envelope).
    enum class Mode { WidthControlsHeight, HeightControlsWidth, FitInParent, EnvelopeParent };
    float aspect_ratio = 1;
    Mode mode = Mode::FitInParent;
    std::unique_ptr<Component> clone() const override { return std::make_unique<AspectRatioFitter>(*this); }
};

// Lines up the shown children left to right in child order, centred, wrapping onto the next
// line when a line is full: word tiles that the game moves between areas find their place.
class RowLayout : public Component {
public:
    static constexpr const char* kind = "RowLayout";
    float spacing = 16;
    std::unique_ptr<Component> clone() const override { return std::make_unique<RowLayout>(*this); }
};

// Whether the control on o (a button, text input or dropdown) takes input by its own state:
// shown in hierarchy, interactable, and no canvas group above it that is not. nullopt when o
// carries none of them. A control drawn as disabled is one that is not usable.
std::optional<bool> control_usable(const Object& o);
// Whether a press can reach the control on o now, by pointer, key or script alike: it is usable
// and nothing that takes pointer presses covers it (layout::cover_of).
bool control_reachable(const Object& o);

} // namespace tavrosk

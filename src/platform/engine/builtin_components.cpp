/*
 * Builds the table that ties each component block of a scene file to a component type and to the
 * fields its keys fill. One function registers the types in turn, and each registration carries a
 * callback that binds key names to members, to a table of enum spellings or to a getter and
 * setter. The accessor at the end builds the table on its first call and hands the same one to
 * later callers. The order of the registrations is part of the result, because the loader adds an
 * object's components in that order.
 */
#include "platform/engine/builtin_components.h"

#include "platform/animation/animator.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/picking.h"
#include "platform/ui/widgets.h"

namespace tavrosk {

namespace {

Registry describe_builtins()
{
    Registry r;
    r.add_component<Label>("label", [](Binder<Label>& b) {
        // Static, so the table outlives the callback even if the binder keeps only a reference to
        // it. The strings are the spellings scene files use, so changing one breaks the files that
        // contain it.
        static const std::pair<const char*, TextAlign> aligns[]
            = { { "left", TextAlign::Left }, { "center", TextAlign::Center }, { "right", TextAlign::Right } };
        b.key("text", &Label::text)
            .key("size", &Label::font_size)
            .key("bold", &Label::bold)
            .key("color", &Label::color)
            .key("align", &Label::align, aligns);
    });
    // on_click is named through later() with no member beside it, so no field of Button is bound
    // to that key here.
    r.add_component<Button>(
        "button", [](Binder<Button>& b) { b.key("interactable", &Button::interactable).later("on_click"); });
    r.add_component<TextInput>("input", [](Binder<TextInput>& b) {
        using C = TextInput::Content;
        static const std::pair<const char*, C> contents[] = {
            { "standard", C::Standard },
            { "email", C::Email },
            { "number", C::Number },
            { "password", C::Password },
        };
        b.key("text", &TextInput::text)
            .key("placeholder", &TextInput::placeholder)
            .key("limit", &TextInput::character_limit)
            .key("interactable", &TextInput::interactable)
            .key("content", &TextInput::content, contents)
            .later("on_value_changed")
            .later("on_end_edit");
    });
    // value is bound through accessors because a write has to go through set_value_without_notify,
    // not straight into a field. key<int> states the type, as there is no member pointer to take
    // it from.
    r.add_component<Dropdown>("dropdown", [](Binder<Dropdown>& b) {
        // The options first: the value is clamped to them.
        b.key("options", &Dropdown::options)
            .key("interactable", &Dropdown::interactable)
            .key<int>(
                "value", [](const Dropdown& d) { return d.value(); },
                [](Dropdown& d, int v) { d.set_value_without_notify(v); })
            .later("on_value_changed");
    });
    r.add_component<ScrollList>("scroll", [](Binder<ScrollList>& b) {
        b.key("vertical", &ScrollList::vertical).key("horizontal", &ScrollList::horizontal);
    });
    r.add_component<Picture>("picture", [](Binder<Picture>& b) {
        // content_file() takes no key of its own and applies to the key named just before it, so
        // it has to stay directly behind "sprite".
        b.key("color", &Picture::color)
            .key("sprite", &Picture::sprite)
            .content_file()
            .key("preserve_aspect", &Picture::preserve_aspect)
            .key("raycast", &Picture::raycast_target)
            .key("radius", &Picture::corner_radius);
    });
    r.add_component<RawImage>("raw_image", [](Binder<RawImage>& b) { b.key("color", &RawImage::color); });
    r.add_component<SoundSource>("sound", [](Binder<SoundSource>& b) {
        b.key("clip", &SoundSource::clip)
            .content_file()
            .key("volume", &SoundSource::volume)
            .key("loop", &SoundSource::loop)
            .key("play_on_start", &SoundSource::play_on_start);
    });
    r.add_component<RowLayout>("row", [](Binder<RowLayout>& b) { b.key("spacing", &RowLayout::spacing); });
    r.add_component<Animator>("animator", [](Binder<Animator>& b) { b.later("states"); });
    r.add_component<Canvas>("canvas",
        [](Binder<Canvas>& b) { b.key("overlay", &Canvas::overlay).key("sorting_order", &Canvas::sorting_order); });
    r.add_component<CanvasGroup>("canvas_group", [](Binder<CanvasGroup>& b) {
        b.key("alpha", &CanvasGroup::alpha)
            .key("interactable", &CanvasGroup::interactable)
            .key("blocks_raycasts", &CanvasGroup::blocks_raycasts);
    });
    r.add_component<AspectRatioFitter>("aspect", [](Binder<AspectRatioFitter>& b) {
        using M = AspectRatioFitter::Mode;
        static const std::pair<const char*, M> modes[] = {
            { "width_controls_height", M::WidthControlsHeight },
            { "height_controls_width", M::HeightControlsWidth },
            { "fit_in_parent", M::FitInParent },
            { "envelope_parent", M::EnvelopeParent },
        };
        b.key("ratio", &AspectRatioFitter::aspect_ratio).key("mode", &AspectRatioFitter::mode, modes);
    });
    // Keys belong to their component and need not match the member: "size" is orthographic_size
    // here, font_size in a label and size in a collider.
    r.add_component<Camera>("camera", [](Binder<Camera>& b) {
        b.key("orthographic", &Camera::orthographic)
            .key("size", &Camera::orthographic_size)
            .key("fov", &Camera::field_of_view);
    });
    r.add_component<Collider>("collider", [](Binder<Collider>& b) {
        using S = Collider::Shape;
        static const std::pair<const char*, S> shapes[] = { { "box", S::Box }, { "sphere", S::Sphere } };
        // Size and radius are both bound whatever the shape is; nothing here ties one of them to a
        // box or a sphere.
        b.key("shape", &Collider::shape, shapes)
            .key("center", &Collider::center)
            .key("size", &Collider::size)
            .key("radius", &Collider::radius)
            .key("enabled", &Collider::enabled);
    });
    return r;
}

} // namespace

const Registry& builtin_components()
{
    // A function-local static is initialised once, even with concurrent first calls, and does not
    // depend on the initialisation order of other files. The reference stays valid until static
    // destruction, which suits an Engine that stores it.
    static const Registry registry = describe_builtins();
    return registry;
}

} // namespace tavrosk

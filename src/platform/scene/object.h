#pragma once

#include "platform/base/math.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk {

class Scene;
class Object;
class Component;

// Layout rectangle of a widget: where it sits inside its parent's rectangle.
struct RectLayout {
    Vec2 anchor_min { 0.5f, 0.5f };
    Vec2 anchor_max { 0.5f, 0.5f };
    Vec2 pivot { 0.5f, 0.5f };
    Vec2 anchored_position {};
    Vec2 size {}; // size beyond what the anchors span (all of it when both anchors coincide)
};

// A handle that can tell that its object is gone. Behaviours keep scene objects across frames in
// these; a destroyed object (or one of another, ended scene) reads as null.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::weak_ptr<Object> object, T* target)
        : m_object(std::move(object))
        , m_target(target)
    {
    }
    T* get() const { return m_object.expired() ? nullptr : m_target; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    Object* object() const;
    void reset() { *this = Ref(); }
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }

private:
    std::weak_ptr<Object> m_object;
    T* m_target = nullptr;
};

using ObjectRef = Ref<Object>;

class Object : public std::enable_shared_from_this<Object> {
public:
    explicit Object(Scene& scene, std::string name = {});
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Scene& scene() const { return *m_scene; }
    const std::string& name() const { return m_name; }
    void set_name(std::string name) { m_name = std::move(name); }
    const std::string& tag() const { return m_tag; }
    void set_tag(std::string tag) { m_tag = std::move(tag); }

    // Own visibility flag; changing it enables or disables the behaviours below at once.
    bool shown() const { return m_shown; }
    bool shown_in_hierarchy() const { return m_active; }
    void set_shown(bool shown);

    Object* parent() const { return m_parent; }
    std::size_t child_count() const { return m_children.size(); }
    Object* child(std::size_t index) const { return index < m_children.size() ? m_children[index].get() : nullptr; }
    Object* find_child(std::string_view name) const;
    const std::vector<std::shared_ptr<Object>>& children() const { return m_children; }
    // Moves this object under new_parent (null: a root of the scene). With keep_world the
    // world position stays where it was.
    void set_parent(Object* new_parent, bool keep_world = true);
    std::size_t sibling_index() const;
    std::string path() const;
    bool is_descendant_of(const Object& other) const;

    // Transform. For objects with a layout rectangle the local position follows from it.
    Vec3 local_position() const;
    void set_local_position(Vec3 p);
    Vec3 position() const;
    void set_position(Vec3 p);
    Vec3 local_rotation() const { return m_rotation; } // Euler angles in degrees
    void set_local_rotation(Vec3 r) { m_rotation = r; }
    Vec3 local_scale() const { return m_scale; }
    void set_local_scale(Vec3 s) { m_scale = s; }
    Vec3 lossy_scale() const;

    bool has_rect() const { return m_rect.has_value(); }
    RectLayout& rect();
    const RectLayout* rect_if() const { return m_rect ? &*m_rect : nullptr; }
    void set_rect(const RectLayout& r) { m_rect = r; }
    // Size of the layout rectangle in this object's local units.
    Vec2 rect_size() const;

    template <class T> T* get() const
    {
        for (auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get()))
                return t;
        return nullptr;
    }
    template <class T> T* get_in_children() const; // this object, then descendants in tree order
    template <class T> Ref<T> ref_to() const { return Ref<T>(weak_from_this_const(), get<T>()); }
    ObjectRef ref() const { return ObjectRef(weak_from_this_const(), const_cast<Object*>(this)); }

    Component& add_component(std::unique_ptr<Component> component);
    template <class T, class... Args> T& add(Args&&... args)
    {
        return static_cast<T&>(add_component(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }

    // Creates a child object owned by this one (or a root when parent is null, through Scene).
    Object& add_child(std::string name);

private:
    friend class Scene;
    std::weak_ptr<Object> weak_from_this_const() const { return const_cast<Object*>(this)->weak_from_this(); }
    void refresh_active(bool parent_active);
    Vec3 parent_point(Vec3 local) const; // local point of the parent's space to world

    Scene* m_scene;
    std::string m_name;
    std::string m_tag;
    bool m_shown = true;
    bool m_active = false;
    Object* m_parent = nullptr;
    std::vector<std::shared_ptr<Object>> m_children;
    std::vector<std::unique_ptr<Component>> m_components;
    Vec3 m_local_position {};
    Vec3 m_rotation {};
    Vec3 m_scale { 1, 1, 1 };
    std::optional<RectLayout> m_rect;
};

// Something attached to an object: a widget, a sound source, an animator or a behaviour.
class Component {
public:
    virtual ~Component() = default;
    Object& object() const { return *m_object; }
    Scene& scene() const;
    // A copy for a copied template object; behaviours are copied through the registry instead.
    virtual std::unique_ptr<Component> clone() const = 0;
    // Called when the object becomes shown (true) or hidden (false) in hierarchy.
    virtual void hierarchy_changed(bool /*active*/) { }
    // After a copy: objects of the template that this component refers to become their copies.
    virtual void remap_refs(const std::function<Object*(Object*)>& /*remap*/) { }
    // Once a whole template is copied: this copy of original takes the references it needs,
    // mapped onto the copied objects. Most components only remap what clone() copied.
    virtual void copied_from(const Component& /*original*/, const std::function<Object*(Object*)>& remap)
    {
        remap_refs(remap);
    }
    // The scene is ending: let go of anything that must not outlive its objects.
    virtual void scene_ending() { }

private:
    friend class Object;
    Object* m_object = nullptr;
};

template <class T> Object* Ref<T>::object() const
{
    if (m_object.expired())
        return nullptr;
    return m_object.lock().get();
}

template <class T> T* Object::get_in_children() const
{
    if (auto* t = get<T>())
        return t;
    for (auto& c : m_children)
        if (auto* t = c->get_in_children<T>())
            return t;
    return nullptr;
}

} // namespace tavrosk

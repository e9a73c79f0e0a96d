/*
 * Keeps the tree of scene objects: which object holds which, which are active, and where each lies
 * in the world. Activity is stored and pushed down the tree by refresh_active() when a shown flag
 * or a parent changes in a live scene, and components are told on the way. Positions are worked
 * out on demand by walking up the parents, and a layout rectangle, if present, takes the place of
 * the stored x and y.
 */
#include "platform/scene/object.h"

#include "platform/scene/scene.h"

#include <algorithm>
#include <cmath>

namespace tavrosk {

Object::Object(Scene& scene, std::string name)
    : m_scene(&scene)
    , m_name(std::move(name))
{
}

// Components go before children: a behaviour's routines may still point at objects below.
Object::~Object()
{
    m_components.clear();
    m_children.clear();
}

Scene& Component::scene() const { return m_object->scene(); }

void Object::set_shown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    // Before the scene is live only the flag is kept, and no component hears of it.
    if (!m_scene->live())
        return;
    refresh_active(m_parent ? m_parent->m_active : true);
}

void Object::refresh_active(bool parent_active)
{
    bool active = parent_active && m_shown;
    // Nothing below can change either, since a child's state depends on this one and its own flag.
    if (active == m_active)
        return;
    {
        // Set before the handlers run, so that a nested change made by one of them starts from the
        // new state and shows up in the check after each call.
        m_active = active;
        // Copies: a handler may add components or reparent objects while we walk.
        std::vector<Component*> components;
        for (auto& c : m_components)
            components.push_back(c.get());
        auto keep = weak_from_this();
        for (auto* c : components) {
            c->hierarchy_changed(active);
            if (keep.expired() || m_active != active)
                return; // the handler changed this object's state again; that call did the rest
        }
    }
    // The copy holds the children alive while handlers run, and the parent test skips a child that
    // was moved elsewhere in the meantime.
    auto children = m_children;
    for (auto& child : children)
        if (child->m_parent == this)
            child->refresh_active(m_active);
}

Object* Object::find_child(std::string_view name) const
{
    for (auto& c : m_children)
        if (c->m_name == name)
            return c.get();
    return nullptr;
}

std::size_t Object::sibling_index() const
{
    const auto& siblings = m_parent ? m_parent->m_children : m_scene->roots();
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return i;
    return 0;
}

std::string Object::path() const { return m_parent ? m_parent->path() + "/" + m_name : m_name; }

bool Object::is_descendant_of(const Object& other) const
{
    // The walk starts at the object itself, so it counts as its own descendant. set_parent()
    // relies on this to refuse both itself and anything below it, which would close a loop.
    for (const Object* o = this; o; o = o->m_parent)
        if (o == &other)
            return true;
    return false;
}

void Object::set_parent(Object* new_parent, bool keep_world)
{
    if (new_parent == m_parent || (new_parent && new_parent->is_descendant_of(*this)))
        return;
    // Read before the move, because position() goes through the current parent.
    Vec3 world = position();
    // Keeps the object alive while it is in neither list.
    std::shared_ptr<Object> self = shared_from_this();
    auto& old_list = m_parent ? m_parent->m_children : m_scene->roots_mut();
    old_list.erase(std::remove(old_list.begin(), old_list.end(), self), old_list.end());
    m_parent = new_parent;
    (new_parent ? new_parent->m_children : m_scene->roots_mut()).push_back(self);
    if (keep_world)
        set_position(world);
    if (m_scene->live())
        refresh_active(new_parent ? new_parent->m_active : true);
}

RectLayout& Object::rect()
{
    // Once the rectangle exists, the local x and y come from it and no longer from
    // m_local_position.
    if (!m_rect)
        m_rect.emplace();
    return *m_rect;
}

Vec2 Object::rect_size() const
{
    if (!m_rect)
        return {};
    Vec2 size = m_rect->size;
    if (m_parent && m_parent->m_rect) {
        // A parent 200 wide with anchors at 0.25 and 0.75 spans 100, so a size of 10 gives a width
        // of 110.
        Vec2 ps = m_parent->rect_size();
        size.x += ps.x * (m_rect->anchor_max.x - m_rect->anchor_min.x);
        size.y += ps.y * (m_rect->anchor_max.y - m_rect->anchor_min.y);
    }
    return size;
}

// Where the anchors put this object's pivot in the parent's local space, before the offset.
static Vec2 anchor_reference(const Object& self, const RectLayout& r)
{
    const Object* parent = self.parent();
    if (!parent || !parent->rect_if())
        return {};
    Vec2 ps = parent->rect_size();
    const RectLayout& pr = *parent->rect_if();
    // The parent's lower edges, measured from its pivot. With a width of 200 and a pivot of 0.5
    // the edge is at -100; anchors 0 and 1 with an own pivot of 0.25 then give an x of -50.
    float min_x = -pr.pivot.x * ps.x;
    float min_y = -pr.pivot.y * ps.y;
    float ax = r.anchor_min.x + (r.anchor_max.x - r.anchor_min.x) * r.pivot.x;
    float ay = r.anchor_min.y + (r.anchor_max.y - r.anchor_min.y) * r.pivot.y;
    return { min_x + ax * ps.x, min_y + ay * ps.y };
}

Vec3 Object::local_position() const
{
    if (!m_rect)
        return m_local_position;
    Vec2 ref = anchor_reference(*this, *m_rect);
    return { ref.x + m_rect->anchored_position.x, ref.y + m_rect->anchored_position.y, m_local_position.z };
}

void Object::set_local_position(Vec3 p)
{
    if (!m_rect) {
        m_local_position = p;
        return;
    }
    // The inverse of local_position(): taking the reference off here makes the same point come
    // back when it is read. Depth has no anchor and is stored directly.
    Vec2 ref = anchor_reference(*this, *m_rect);
    m_rect->anchored_position = { p.x - ref.x, p.y - ref.y };
    m_local_position.z = p.z;
}

Vec3 Object::lossy_scale() const
{
    Vec3 s = m_scale;
    if (m_parent) {
        Vec3 p = m_parent->lossy_scale();
        s = { s.x * p.x, s.y * p.y, s.z * p.z };
    }
    return s;
}

// Only rotation about the view axis is composed: the layout is flat.
Vec3 Object::parent_point(Vec3 local) const
{
    if (!m_parent)
        return local;
    Vec3 scale = m_parent->lossy_scale();
    float angle = 0;
    for (const Object* o = m_parent; o; o = o->m_parent)
        angle += o->m_rotation.z;
    float rad = angle * 3.14159265358979f / 180.0f;
    float x = local.x * scale.x, y = local.y * scale.y;
    float c = std::cos(rad), s = std::sin(rad);
    Vec3 origin = m_parent->position();
    return { origin.x + x * c - y * s, origin.y + x * s + y * c, origin.z + local.z * scale.z };
}

Vec3 Object::position() const { return parent_point(local_position()); }

void Object::set_position(Vec3 p)
{
    if (!m_parent) {
        set_local_position(p);
        return;
    }
    Vec3 origin = m_parent->position();
    Vec3 scale = m_parent->lossy_scale();
    float angle = 0;
    for (const Object* o = m_parent; o; o = o->m_parent)
        angle += o->m_rotation.z;
    // Undoes parent_point() in reverse order: subtract the origin, turn back by the summed angle,
    // then divide by the scale.
    float rad = -angle * 3.14159265358979f / 180.0f;
    float dx = p.x - origin.x, dy = p.y - origin.y;
    float c = std::cos(rad), s = std::sin(rad);
    float x = dx * c - dy * s, y = dx * s + dy * c;
    // A scale of zero cannot be undone, so that axis keeps its undivided value.
    auto safe = [](float v, float k) { return k != 0 ? v / k : v; };
    set_local_position({ safe(x, scale.x), safe(y, scale.y), safe(p.z - origin.z, scale.z) });
}

Component& Object::add_component(std::unique_ptr<Component> component)
{
    // Set first, so that the host can already reach the object through the component.
    component->m_object = this;
    m_scene->host().component_added(*component);
    m_components.push_back(std::move(component));
    Component& added = *m_components.back();
    if (m_active)
        added.hierarchy_changed(true);
    return added;
}

Object& Object::add_child(std::string name)
{
    auto child = std::make_shared<Object>(*m_scene, std::move(name));
    child->m_parent = this;
    m_children.push_back(child);
    // A new child starts inactive, so this call switches it on under an active parent.
    if (m_scene->live())
        child->refresh_active(m_active);
    return *child;
}

} // namespace tavrosk

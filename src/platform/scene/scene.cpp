/*
 * Keeps a scene's objects as a tree of shared pointers and carries it from building and first
 * showing to lookup, cloning and removal. Roots added before activate wait for it to refresh them;
 * later ones are refreshed by add_root. Lookups by name or tag filter the pre-order walk, while
 * find_path descends by names alone. Removal takes two steps: destroy only queues an object, and
 * end_frame hides it and drops it from its parent's list or the roots.
 */
#include "platform/scene/scene.h"

#include <map>

namespace tavrosk {

Scene::Scene(SceneHost& host, std::string name, int build_index)
    : m_host(&host)
    , m_name(std::move(name))
    , m_build_index(build_index)
{
}

Scene::~Scene()
{
    // No routine of this scene may resume, or even be destroyed, after its objects are gone.
    walk([](Object& o) {
        for (auto& c : o.components())
            c->scene_ending();
        return true;
    });
    // Cleared before the objects go, so live() is already false for whatever their destruction
    // runs.
    m_live = false;
    m_roots.clear();
}

Object& Scene::add_root(std::string name)
{
    m_roots.push_back(std::make_shared<Object>(*this, std::move(name)));
    Object& o = *m_roots.back();
    if (m_live)
        o.refresh_active(true);
    return o;
}

void Scene::activate()
{
    if (m_live)
        return;
    // Set before the refresh, so a root added during it is refreshed by add_root. The loop runs
    // over a copy, as such an addition could reallocate m_roots under it.
    m_live = true;
    auto roots = m_roots;
    for (auto& r : roots)
        r->refresh_active(true);
}

void Scene::walk(const std::function<bool(Object&)>& visit) const
{
    // Iterative pre-order walk over snapshots, so a visit may change the tree.
    std::vector<std::shared_ptr<Object>> stack(m_roots.rbegin(), m_roots.rend());
    while (!stack.empty()) {
        auto o = std::move(stack.back());
        stack.pop_back();
        if (!visit(*o))
            return;
        // Read after the visit, so children the visit added or removed count. Pushed in reverse to
        // pop in order: with roots A and D, and B and C under A, the visits run A, B, C, D.
        const auto& children = o->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
}

// The first object shown in hierarchy, in tree order, that matches.
Object* Scene::find_shown(const std::function<bool(const Object&)>& match) const
{
    Object* found = nullptr;
    walk([&](Object& o) {
        // A failed match does not cut the branch off: the walk goes on to the object's children.
        if (o.shown_in_hierarchy() && match(o)) {
            found = &o;
            return false;
        }
        return true;
    });
    return found;
}

Object* Scene::find(std::string_view name) const
{
    return find_shown([&](const Object& o) { return o.name() == name; });
}

Object* Scene::find_with_tag(std::string_view tag) const
{
    return find_shown([&](const Object& o) { return o.tag() == tag; });
}

std::vector<Object*> Scene::find_all_with_tag(std::string_view tag) const
{
    std::vector<Object*> found;
    walk([&](Object& o) {
        if (o.shown_in_hierarchy() && o.tag() == tag)
            found.push_back(&o);
        return true;
    });
    return found;
}

// For "A/B" the first pass takes "A" from the roots and moves start to 2; the second looks for "B"
// under it. With two roots of the same name only the first is tried.
Object* Scene::find_path(std::string_view path) const
{
    Object* current = nullptr;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string_view part
            = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        Object* next = nullptr;
        if (!current) {
            for (auto& r : m_roots)
                if (r->name() == part) {
                    next = r.get();
                    break;
                }
        } else {
            next = current->find_child(part);
        }
        if (!next)
            return nullptr;
        current = next;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return current;
}

static void copy_tree(const Object& from, Object& to, std::map<const Object*, Object*>& map,
    std::vector<std::pair<const Component*, Component*>>& components)
{
    map[&from] = &to;
    to.set_tag(from.tag());
    to.set_local_rotation(from.local_rotation());
    to.set_local_scale(from.local_scale());
    if (const RectLayout* r = from.rect_if())
        to.set_rect(*r);
    else
        to.set_local_position(from.local_position());
    // References cannot be mapped yet, since their targets may still be uncopied; the pairs wait
    // until the map holds the whole tree.
    for (const auto& c : from.components())
        components.emplace_back(c.get(), &to.add_component(c->clone()));
    for (const auto& child : from.children()) {
        Object& c = to.add_child(child->name());
        c.set_shown(child->shown());
        copy_tree(*child, c, map, components);
    }
}

Object& Scene::instantiate(
    const Object& original, Object* parent, std::optional<Vec3> position, std::optional<Vec3> rotation)
{
    // Built hidden and shown at the end, so behaviours see their fields set when they are created.
    // It joins the tree only once copied: a template copied under itself is copied once, and
    // its copy is not walked as part of it.
    auto holder = std::make_shared<Object>(*this, original.name() + "(Clone)");
    holder->m_shown = false;
    holder->m_parent = parent;
    std::map<const Object*, Object*> map;
    std::vector<std::pair<const Component*, Component*>> components;
    copy_tree(original, *holder, map, components);
    (parent ? parent->m_children : m_roots).push_back(holder);
    // Gives null for an object outside the template, as the map holds only copied ones.
    std::function<Object*(Object*)> remap = [&map](Object* o) -> Object* {
        auto it = map.find(o);
        return it == map.end() ? nullptr : it->second;
    };
    for (auto& [from, to] : components)
        to->copied_from(*from, remap);
    if (position)
        holder->set_position(*position);
    if (rotation)
        holder->set_local_rotation(*rotation);
    holder->set_shown(original.shown());
    return *holder;
}

void Scene::destroy(Object& object) { m_doomed.push_back(object.weak_from_this()); }

void Scene::end_frame()
{
    ++m_frames_run;
    // Taken out first, so a destroy call made while these objects are being hidden waits for the
    // next end_frame.
    auto doomed = std::move(m_doomed);
    m_doomed.clear();
    for (auto& weak : doomed) {
        // Null when the object is already gone, for instance freed with its parent. Otherwise the
        // lock keeps it alive through the erase below.
        auto o = weak.lock();
        if (!o)
            continue;
        o->set_shown(false); // disables its behaviours and ends their routines
        auto& list = o->parent() ? o->parent()->m_children : m_roots;
        std::erase(list, o);
    }
}

} // namespace tavrosk

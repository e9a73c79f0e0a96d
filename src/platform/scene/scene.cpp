#include "platform/scene/scene.h"

#include "platform/animation/animator.h"
#include "platform/behaviours/behaviour.h"
#include "platform/engine/engine.h"
#include "platform/behaviours/registry.h"

#include <map>

namespace tavrosk {

Scene::Scene(Engine& engine, std::string name, int build_index)
    : m_engine(&engine)
    , m_name(std::move(name))
    , m_build_index(build_index)
{
}

Scene::~Scene()
{
    // No routine of this scene may resume, or even be destroyed, after its objects are gone.
    for (auto& ref : m_behaviours)
        if (auto* b = ref.get())
            b->stop_all_routines();
    walk([](Object& o) {
        for (auto& c : o.components())
            if (auto* b = dynamic_cast<Behaviour*>(c.get()))
                b->stop_all_routines();
        return true;
    });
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

Behaviour& Scene::add_behaviour(Object& object, const ClassInfo& info)
{
    auto b = m_engine->registry().create(info);
    return static_cast<Behaviour&>(object.add_component(std::move(b)));
}

void Scene::activate()
{
    if (m_live)
        return;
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

static void copy_tree(Scene& scene, const Object& from, Object& to, std::map<const Object*, Object*>& map,
    std::vector<std::pair<const Behaviour*, Behaviour*>>& behaviours)
{
    map[&from] = &to;
    to.set_tag(from.tag());
    to.set_local_rotation(from.local_rotation());
    to.set_local_scale(from.local_scale());
    if (const RectLayout* r = from.rect_if())
        to.set_rect(*r);
    else
        to.set_local_position(from.local_position());
    for (const auto& c : from.components()) {
        if (auto* b = dynamic_cast<const Behaviour*>(c.get())) {
            Behaviour& copy = scene.add_behaviour(to, b->class_info());
            behaviours.emplace_back(b, &copy);
        } else {
            to.add_component(c->clone());
        }
    }
    for (const auto& child : from.children()) {
        Object& c = to.add_child(child->name());
        c.set_shown(child->shown());
        copy_tree(scene, *child, c, map, behaviours);
    }
}

Object& Scene::instantiate(
    const Object& original, Object* parent, std::optional<Vec3> position, std::optional<Vec3> rotation)
{
    // Built hidden and shown at the end, so behaviours see their fields set when they are created.
    auto holder = std::make_shared<Object>(*this, original.name() + "(Clone)");
    holder->m_shown = false;
    holder->m_parent = parent;
    (parent ? parent->m_children : m_roots).push_back(holder);
    std::map<const Object*, Object*> map;
    std::vector<std::pair<const Behaviour*, Behaviour*>> behaviours;
    copy_tree(*this, original, *holder, map, behaviours);
    ObjectRemap remap = [&map](Object* o) -> Object* {
        auto it = map.find(o);
        return it == map.end() ? nullptr : it->second;
    };
    for (auto& [from, to] : behaviours)
        for (const auto& f : from->class_info().fields)
            f.copy(*to, *from, remap);
    for (auto& [from, to] : map)
        for (auto& c : to->components())
            c->remap_refs(remap);
    if (position)
        holder->set_position(*position);
    if (rotation)
        holder->set_local_rotation(*rotation);
    holder->set_shown(original.shown());
    return *holder;
}

void Scene::destroy(Object& object) { m_doomed.push_back(object.weak_from_this()); }

std::vector<Behaviour*> Scene::behaviours_of(std::string_view class_name) const
{
    std::vector<Behaviour*> found;
    walk([&](Object& o) {
        for (auto& c : o.components())
            if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->class_name() == class_name)
                found.push_back(b);
        return true;
    });
    return found;
}

void Scene::track_behaviour(Behaviour& behaviour)
{
    m_behaviours.push_back(Ref<Behaviour>(behaviour.object().weak_from_this(), &behaviour));
}

void Scene::track_animator(Animator& animator)
{
    m_animators.push_back(Ref<Animator>(animator.object().weak_from_this(), &animator));
}

void Scene::start_pending()
{
    for (std::size_t i = 0; i < m_behaviours.size(); ++i) {
        Behaviour* b = m_behaviours[i].get();
        if (b && b->enabled() && !b->m_started) {
            b->m_started = true;
            b->start();
        }
    }
}

void Scene::frame_calls()
{
    // Behaviours added by a frame call get their start and first frame on the next frame.
    std::size_t count = m_behaviours.size();
    for (std::size_t i = 0; i < count; ++i) {
        Behaviour* b = m_behaviours[i].get();
        if (b && b->enabled() && b->m_started)
            b->frame();
    }
}

void Scene::update_animators(float dt)
{
    std::size_t count = m_animators.size();
    for (std::size_t i = 0; i < count; ++i) {
        Animator* a = m_animators[i].get();
        if (a && a->object().shown_in_hierarchy())
            a->update(dt);
    }
}

void Scene::resume_routines(bool end_of_frame)
{
    std::size_t count = m_behaviours.size();
    for (std::size_t i = 0; i < count; ++i) {
        Behaviour* b = m_behaviours[i].get();
        if (b && b->enabled())
            b->resume_routines(end_of_frame);
    }
}

void Scene::end_frame()
{
    ++m_frames_run;
    auto doomed = std::move(m_doomed);
    m_doomed.clear();
    for (auto& weak : doomed) {
        auto o = weak.lock();
        if (!o)
            continue;
        o->set_shown(false); // disables its behaviours and ends their routines
        auto& list = o->parent() ? o->parent()->m_children : m_roots;
        std::erase(list, o);
    }
    std::erase_if(m_behaviours, [](const Ref<Behaviour>& r) { return !r.get(); });
    std::erase_if(m_animators, [](const Ref<Animator>& r) { return !r.get(); });
}

} // namespace tavrosk

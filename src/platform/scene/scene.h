#pragma once

#include "platform/scene/object.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk {

class Engine;
class Behaviour;
class Animator;
struct ClassInfo;

// One loaded scene: its object tree and the behaviours on it. Ending a scene destroys every
// routine first, then the objects.
class Scene {
public:
    Scene(Engine& engine, std::string name, int build_index);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Engine& engine() const { return *m_engine; }
    const std::string& name() const { return m_name; }
    int build_index() const { return m_build_index; }
    bool live() const { return m_live; }
    unsigned long frames_run() const { return m_frames_run; }

    const std::vector<std::shared_ptr<Object>>& roots() const { return m_roots; }
    std::vector<std::shared_ptr<Object>>& roots_mut() { return m_roots; }
    Object& add_root(std::string name);
    // Attaches a new behaviour of the class to the object (the scene loader and copies use it).
    Behaviour& add_behaviour(Object& object, const ClassInfo& info);

    // Shows the tree for the first time: behaviours on objects shown in hierarchy are created
    // and enabled, in tree order.
    void activate();

    // Lookups among objects shown in hierarchy, in tree order.
    Object* find(std::string_view name) const;
    Object* find_with_tag(std::string_view tag) const;
    std::vector<Object*> find_all_with_tag(std::string_view tag) const;
    // By names from a root, whether shown or not: "Canvas/Panel/Button".
    Object* find_path(std::string_view path) const;

    // A copy of the template object, its components, behaviours and children, placed under
    // parent (a root when null) at the given world position and rotation. References inside
    // the template point at the copy's own objects.
    Object& instantiate(
        const Object& original, Object* parent, std::optional<Vec3> position = {}, std::optional<Vec3> rotation = {});
    // Destroyed after the frame, so code still running on it finishes first.
    void destroy(Object& object);

    // Tree order walk (pre-order); the callback returns false to stop.
    void walk(const std::function<bool(Object&)>& visit) const;
    // Behaviours of a class, in tree order.
    std::vector<Behaviour*> behaviours_of(std::string_view class_name) const;

    // Frame steps, called by the engine.
    void start_pending();
    void frame_calls();
    void update_animators(float dt);
    void resume_routines(bool end_of_frame);
    void end_frame();

    void track_behaviour(Behaviour& behaviour);
    void track_animator(Animator& animator);

private:
    Object* find_shown(const std::function<bool(const Object&)>& match) const;
    Engine* m_engine;
    std::string m_name;
    int m_build_index;
    bool m_live = false;
    unsigned long m_frames_run = 0;
    std::vector<std::shared_ptr<Object>> m_roots;
    std::vector<Ref<Behaviour>> m_behaviours; // creation order: scene-file order, then copies
    std::vector<Ref<Animator>> m_animators;
    std::vector<std::weak_ptr<Object>> m_doomed;
};

} // namespace tavrosk

#pragma once

#include "platform/scene/object.h"
#include "platform/scene/scene_host.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk {

class Behaviour;

// One loaded scene: its object tree. Ending a scene first tells every component (behaviours end
// their routines), then destroys the objects. What runs on the tree (behaviours, animators,
// events, drawing) lives in the layers above and reaches the engine through the SceneHost.
class Scene {
public:
    Scene(SceneHost& host, std::string name, int build_index);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    SceneHost& host() const { return *m_host; }
    Engine& engine() const { return m_host->engine(); }
    const std::string& name() const { return m_name; }
    int build_index() const { return m_build_index; }
    bool live() const { return m_live; }
    unsigned long frames_run() const { return m_frames_run; }
    // Run once by the engine, right after the behaviours of the scene's first frame have started:
    // what a scene does on opening without a behaviour of its own for it (its file's "on_open").
    std::vector<std::function<void()>> on_open;

    const std::vector<std::shared_ptr<Object>>& roots() const { return m_roots; }
    std::vector<std::shared_ptr<Object>>& roots_mut() { return m_roots; }
    Object& add_root(std::string name);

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
    // Behaviours of a class, in tree order. A template so that this layer names behaviours
    // without depending on them: it is instantiated where they are known.
    template <class B = Behaviour> std::vector<B*> behaviours_of(std::string_view class_name) const
    {
        std::vector<B*> found;
        walk([&](Object& o) {
            for (auto& c : o.components())
                if (auto* b = dynamic_cast<B*>(c.get()); b && b->class_name() == class_name)
                    found.push_back(b);
            return true;
        });
        return found;
    }

    // After the frame: destroys the objects whose destruction was asked for during it.
    void end_frame();

private:
    Object* find_shown(const std::function<bool(const Object&)>& match) const;
    SceneHost* m_host;
    std::string m_name;
    int m_build_index;
    bool m_live = false;
    unsigned long m_frames_run = 0;
    std::vector<std::shared_ptr<Object>> m_roots;
    std::vector<std::weak_ptr<Object>> m_doomed;
};

} // namespace tavrosk

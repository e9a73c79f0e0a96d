#pragma once

#include "platform/object.h"
#include "platform/routine.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrosk {

class Engine;
struct ClassInfo;

// A screen behaviour bound to a scene object. The engine calls, in this order: created() when the
// object is first shown in hierarchy, on_enable()/on_disable() on every change of that, start()
// once before the first frame() call, and frame() every frame while shown in hierarchy.
class Behaviour : public Component {
public:
    ~Behaviour() override;

    virtual void created() {}
    virtual void on_enable() {}
    virtual void on_disable() {}
    virtual void start() {}
    virtual void frame() {}

    const ClassInfo& class_info() const { return *m_class; }
    const std::string& class_name() const;
    Engine& engine() const;
    bool enabled() const { return m_enabled; }
    bool started() const { return m_started; }

    // Runs the routine up to its first wait at once, then resumes it on later frames. The routine
    // ends when it returns, when stopped, when this object stops being shown in hierarchy, or when
    // the scene ends. A routine cannot be started on a hidden object (the request is ignored).
    void start_routine(Routine routine, std::string name = {});
    // Stops every routine started under this name.
    void stop_routine(std::string_view name);
    void stop_all_routines();
    bool routine_running(std::string_view name) const;
    std::size_t routine_count() const;

    // Runs the routines whose wait is over. Called by the scene in its routine steps.
    void resume_routines(bool end_of_frame);

    std::unique_ptr<Component> clone() const override; // through the registry
    void hierarchy_changed(bool active) override;

private:
    friend class Registry;
    friend class Scene;
    struct Slot {
        std::string name;
        Routine routine;
        bool running = false;
        bool stopped = false;
    };
    void run_slot(std::size_t index);
    void compact();

    const ClassInfo* m_class = nullptr;
    bool m_created = false;
    bool m_enabled = false;
    bool m_started = false;
    bool m_in_scene_list = false;
    std::vector<Slot> m_routines;
    int m_resuming = 0;
};

} // namespace tavrosk

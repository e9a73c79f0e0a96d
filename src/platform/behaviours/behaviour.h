#pragma once

#include "platform/scene/object.h"
#include "platform/routines/routine.h"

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

    virtual void created() { }
    virtual void on_enable() { }
    virtual void on_disable() { }
    virtual void start() { }
    virtual void frame() { }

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

    // Runs the routines whose wait is over; how many ran. Called in the frame's routine steps.
    std::size_t resume_routines(bool end_of_frame);
    // The earliest frame-clock time at which a routine of this behaviour may go on: a due time,
    // -infinity for a wait that is checked every frame, +infinity when none waits.
    double next_wake() const;

    std::unique_ptr<Component> clone() const override; // through the registry
    void copied_from(const Component& original, const std::function<Object*(Object*)>& remap) override;
    void hierarchy_changed(bool active) override;
    void scene_ending() override { stop_all_routines(); }

private:
    friend class Registry;
    friend class BehaviourSystem;
    // Kept small: every frame walks the slots. The wait is copied here so that the checks need
    // not touch the coroutine frames; names live beside, in m_routine_names.
    struct Slot {
        enum : std::uint8_t { Running = 1, Stopped = 2, Finished = 4 };
        Routine routine;
        double when = 0; // Seconds: the due frame-clock time; NextFrame: the frame it began to wait in
        WaitKind kind = WaitKind::None;
        std::uint8_t flags = 0;
        bool running() const { return flags & Running; }
        bool stopped() const { return flags & Stopped; }
        bool finished() const { return flags & Finished; }
        bool gone() const { return flags & (Stopped | Finished); }
    };
    inline void run_slot(std::size_t index);
    bool condition_met(std::size_t index);
    void stop_slot(Slot& slot);
    void compact();

    const ClassInfo* m_class = nullptr;
    bool m_created = false;
    bool m_enabled = false;
    bool m_started = false;
    bool m_listed = false; // in the behaviour system's list
    std::vector<Slot> m_routines;
    std::vector<std::string> m_routine_names;
    std::size_t m_end_of_frame_waits = 0;
    int m_resuming = 0;
    bool m_dirty = false; // some slot has ended and waits to be erased
};

} // namespace tavrosk

/*
 * Drives a behaviour's enabled state and its routines from changes in the object's visibility.
 * Showing the object leads to created and on_enable; hiding it stops the routines and then calls
 * on_disable. Each routine sits in a slot that start_routine and resume_routines execute through
 * run_slot. Stopping marks the slot, and compact erases stopped or finished slots once no routine
 * is executing.
 */
#include "platform/behaviour.h"

#include "platform/engine.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <algorithm>

namespace tavrosk {

Behaviour::~Behaviour()
{
    // Routines first: their frames may refer to this behaviour's fields.
    for (auto& slot : m_routines)
        slot.routine = Routine();
}

const std::string& Behaviour::class_name() const { return m_class->name; }

Engine& Behaviour::engine() const { return scene().engine(); }

void Behaviour::hierarchy_changed(bool active)
{
    if (active) {
        if (!m_in_scene_list) {
            m_in_scene_list = true;
            scene().track_behaviour(*this);
        }
        // Each flag is set before its callback, so a nested call does not repeat it. If created
        // hides the object, the nested call finds m_enabled false and does nothing, so on_enable
        // must not follow here.
        if (!m_created) {
            m_created = true;
            created();
            if (!object().shown_in_hierarchy())
                return;
        }
        if (!m_enabled) {
            m_enabled = true;
            on_enable();
        }
    } else if (m_enabled) {
        // Cleared first because resume_routines reads it after each run to learn that the
        // remaining slots were stopped.
        m_enabled = false;
        stop_all_routines();
        on_disable();
    }
}

void Behaviour::start_routine(Routine routine, std::string name)
{
    if (!routine.valid() || !object().shown_in_hierarchy())
        return;
    routine.promise().clock = &engine();
    m_routines.push_back(Slot { std::move(name), std::move(routine), false, false });
    run_slot(m_routines.size() - 1);
    compact();
}

void Behaviour::run_slot(std::size_t index)
{
    // The routine may start others (growing the vector) or stop itself while it runs, so the
    // slot is looked up again by index afterwards and destroyed only once it has returned.
    m_routines[index].running = true;
    // A depth count, since one routine can start another; compact erases nothing until it is back
    // to zero, which keeps the indices in use valid.
    ++m_resuming;
    try {
        m_routines[index].routine.resume();
    } catch (const std::exception& e) {
        engine().log().line(std::string("routine failed: ") + e.what());
        m_routines[index].stopped = true;
    }
    --m_resuming;
    m_routines[index].running = false;
}

void Behaviour::compact()
{
    if (m_resuming > 0)
        return;
    std::erase_if(m_routines, [](const Slot& s) { return s.stopped || s.routine.finished(); });
}

void Behaviour::stop_routine(std::string_view name)
{
    for (auto& slot : m_routines) {
        if (slot.name != name || slot.stopped)
            continue;
        slot.stopped = true;
        // A running routine is still executing in its own frame, so it is only marked here and
        // compact erases it after it has returned.
        if (!slot.running)
            slot.routine = Routine();
    }
    compact();
}

void Behaviour::stop_all_routines()
{
    for (auto& slot : m_routines) {
        slot.stopped = true;
        if (!slot.running)
            slot.routine = Routine();
    }
    compact();
}

bool Behaviour::routine_running(std::string_view name) const
{
    return std::any_of(m_routines.begin(), m_routines.end(),
        [&](const Slot& s) { return s.name == name && !s.stopped && !s.routine.finished(); });
}

std::size_t Behaviour::routine_count() const
{
    return static_cast<std::size_t>(std::count_if(m_routines.begin(), m_routines.end(),
        [](const Slot& s) { return !s.stopped && !s.routine.finished(); }));
}

void Behaviour::resume_routines(bool end_of_frame)
{
    Engine& clock = engine();
    // Routines started during this step wait at least until the next one.
    std::size_t count = m_routines.size();
    // With three slots, a routine started by slot 0 lands at index 3 and is not reached in this
    // call.
    for (std::size_t i = 0; i < count && i < m_routines.size(); ++i) {
        Slot& slot = m_routines[i];
        if (slot.stopped || slot.running || !slot.routine.ready(clock, end_of_frame))
            continue;
        run_slot(i);
        if (!m_enabled)
            break; // the routine hid its own object: every routine has been stopped
    }
    compact();
}

std::unique_ptr<Component> Behaviour::clone() const
{
    // Only the class and its registered fields are carried over; routines and lifecycle flags are
    // not.
    auto copy = m_class->create();
    copy->m_class = m_class;
    ObjectRemap same = [](Object*) -> Object* { return nullptr; };
    for (const auto& f : m_class->fields)
        f.copy(*copy, *this, same);
    return copy;
}

} // namespace tavrosk

#include "platform/behaviours/behaviour.h"

#include "platform/behaviours/registry.h"
#include "platform/io/log.h"
#include "platform/scene/scene.h"

#include <algorithm>
#include <limits>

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
        if (!m_listed) {
            m_listed = true;
            scene().host().component_shown(*this);
        }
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
        m_enabled = false;
        stop_all_routines();
        on_disable();
    }
}

void Behaviour::start_routine(Routine routine, std::string name)
{
    if (!routine.valid() || !object().shown_in_hierarchy())
        return;
    Slot slot;
    slot.routine = std::move(routine);
    m_routines.push_back(std::move(slot));
    m_routine_names.push_back(std::move(name));
    ++m_resuming;
    RoutineNow outer = routine_now;
    routine_now = { scene().host().time(), scene().host().frame() };
    run_slot(m_routines.size() - 1);
    routine_now = outer; // a routine may start another from inside the resume step
    --m_resuming;
    compact();
}

// Runs one slot's routine up to its next wait and copies that wait into the slot. The routine
// may start others (growing the vector) or stop itself while it runs, so the slot is looked up
// again afterwards and a stopped routine is destroyed only once it has returned.
inline void Behaviour::run_slot(std::size_t index)
{
    Slot& running = m_routines[index];
    running.flags |= Slot::Running;
    const bool external = running.kind == WaitKind::Request || running.kind == WaitKind::Condition;
    try {
        if (external)
            running.routine.resume_suspended();
        else
            running.routine.resume_clock_wait();
    } catch (const std::exception& e) {
        scene().host().log().line(std::string("routine failed: ") + e.what());
        m_routines[index].flags |= Slot::Stopped;
    }
    Slot& slot = m_routines[index];
    slot.flags &= static_cast<std::uint8_t>(~Slot::Running);
    if (slot.routine.done_unchecked()) // a routine that ran still exists: stops wait for it
        slot.flags |= Slot::Finished;
    if (slot.gone()) {
        m_dirty = true;
        if (slot.stopped())
            slot.routine = Routine();
        return;
    }
    const auto& p = slot.routine.promise();
    slot.kind = p.kind;
    slot.when = p.when;
    if (slot.kind == WaitKind::EndOfFrame)
        ++m_end_of_frame_waits;
}

// A wait for a request or a condition: the condition runs app code, which may stop this routine
// (hide its own object) or start others (growing m_routines). The slot counts as running
// meanwhile, so that a stop only marks it, and is looked up again afterwards.
bool Behaviour::condition_met(std::size_t index)
{
    m_routines[index].flags |= Slot::Running;
    bool met = false;
    try {
        met = m_routines[index].routine.ready();
    } catch (const std::exception& e) {
        scene().host().log().line(std::string("routine failed: ") + e.what());
        m_routines[index].flags |= Slot::Stopped;
    }
    Slot& slot = m_routines[index];
    slot.flags &= static_cast<std::uint8_t>(~Slot::Running);
    if (slot.stopped()) {
        m_dirty = true;
        slot.routine = Routine();
        return false;
    }
    return met;
}

void Behaviour::compact()
{
    if (m_resuming > 0 || !m_dirty)
        return;
    m_dirty = false;
    std::size_t out = 0;
    m_end_of_frame_waits = 0;
    for (std::size_t i = 0; i < m_routines.size(); ++i) {
        if (m_routines[i].gone())
            continue;
        if (m_routines[i].kind == WaitKind::EndOfFrame)
            ++m_end_of_frame_waits;
        if (out != i) {
            m_routines[out] = std::move(m_routines[i]);
            m_routine_names[out] = std::move(m_routine_names[i]);
        }
        ++out;
    }
    m_routines.resize(out);
    m_routine_names.resize(out);
}

void Behaviour::stop_slot(Slot& slot)
{
    if (slot.stopped())
        return;
    slot.flags |= Slot::Stopped;
    m_dirty = true;
    if (!slot.running())
        slot.routine = Routine();
}

void Behaviour::stop_routine(std::string_view name)
{
    for (std::size_t i = 0; i < m_routines.size(); ++i)
        if (m_routine_names[i] == name)
            stop_slot(m_routines[i]);
    compact();
}

void Behaviour::stop_all_routines()
{
    for (auto& slot : m_routines)
        stop_slot(slot);
    compact();
}

bool Behaviour::routine_running(std::string_view name) const
{
    for (std::size_t i = 0; i < m_routines.size(); ++i)
        if (m_routine_names[i] == name && !m_routines[i].gone())
            return true;
    return false;
}

std::size_t Behaviour::routine_count() const
{
    return static_cast<std::size_t>(
        std::count_if(m_routines.begin(), m_routines.end(), [](const Slot& s) { return !s.gone(); }));
}

std::size_t Behaviour::resume_routines(bool end_of_frame)
{
    if (end_of_frame && m_end_of_frame_waits == 0)
        return 0;
    const SceneHost& host = scene().host();
    const double time = host.time();
    const double now = time + 1e-9; // a small tolerance: the frame clock is a sum of deltas
    const unsigned long frame_number = host.frame();
    const double frame_value = static_cast<double>(frame_number);
    routine_now = { time, frame_number };
    ++m_resuming;
    // Routines started during this step wait at least until the next one.
    const std::size_t count = m_routines.size();
    std::size_t resumed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Slot& slot = m_routines[i];
        if (slot.flags)
            continue;
        // The frame-clock waits first and without a jump table: they are nearly all of them.
        bool ready;
        if (slot.kind == WaitKind::NextFrame)
            ready = !end_of_frame && frame_value > slot.when;
        else if (slot.kind == WaitKind::Seconds)
            ready = !end_of_frame && now >= slot.when;
        else if (slot.kind == WaitKind::EndOfFrame)
            ready = end_of_frame;
        else if (slot.kind == WaitKind::None)
            ready = !end_of_frame;
        else
            ready = !end_of_frame && condition_met(i);
        if (!ready)
            continue;
        if (end_of_frame)
            --m_end_of_frame_waits;
        run_slot(i);
        ++resumed;
        if (!m_enabled)
            break; // the routine hid its own object: every routine has been stopped
    }
    --m_resuming;
    compact();
    return resumed;
}

double Behaviour::next_wake() const
{
    double wake = std::numeric_limits<double>::infinity();
    if (!m_enabled)
        return wake;
    for (const Slot& slot : m_routines) {
        if (slot.flags)
            continue;
        if (slot.kind == WaitKind::Seconds)
            wake = std::min(wake, slot.when);
        // A web request goes on inside the client's poll, which wakes the frame that finishes it.
        else if (slot.kind != WaitKind::Request || slot.routine.ready())
            return -std::numeric_limits<double>::infinity();
    }
    return wake;
}

std::unique_ptr<Component> Behaviour::clone() const
{
    auto copy = m_class->create();
    copy->m_class = m_class;
    ObjectRemap same = [](Object*) -> Object* { return nullptr; };
    for (const auto& f : m_class->fields)
        f.copy(*copy, *this, same);
    return copy;
}

void Behaviour::copied_from(const Component& original, const std::function<Object*(Object*)>& remap)
{
    const auto& from = static_cast<const Behaviour&>(original);
    for (const auto& f : m_class->fields)
        f.copy(*this, from, remap);
}

} // namespace tavrosk

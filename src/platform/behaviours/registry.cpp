/*
 * Finds classes, fields and operations by linear search, null when absent, and links each
 * behaviour to its ClassInfo. create() takes that link from the entry it is given, while adopt()
 * must derive it from the C++ type.
 */
#include "platform/behaviours/registry.h"

#include <stdexcept>

namespace tavrosk {

const FieldInfo* ClassInfo::field(std::string_view n) const
{
    for (const auto& f : fields)
        if (f.name == n)
            return &f;
    return nullptr;
}

const OpInfo* ClassInfo::op(std::string_view n) const
{
    for (const auto& o : ops)
        if (o.name == n)
            return &o;
    return nullptr;
}

const ClassInfo* Registry::find(std::string_view name) const
{
    for (const auto& c : m_classes)
        if (c->name == name)
            return c.get();
    return nullptr;
}

std::unique_ptr<Behaviour> Registry::create(const ClassInfo& info) const
{
    auto b = info.create();
    // One C++ type may be registered under several names, which adopt() could not tell apart
    // afterwards.
    b->m_class = &info;
    return b;
}

void Registry::adopt(Behaviour& behaviour) const
{
    if (behaviour.m_class)
        return;
    const ClassInfo* found = nullptr;
    for (const auto& c : m_classes) {
        if (c->type != typeid(behaviour))
            continue;
        // The scan continues past the first match, so a second registration of the type is
        // noticed.
        if (found)
            throw std::logic_error("behaviour type registered as both " + found->name + " and " + c->name
                + ": add it through the registry");
        found = c.get();
    }
    if (!found)
        throw std::logic_error(std::string("behaviour type ") + typeid(behaviour).name() + " is not registered");
    behaviour.m_class = found;
}

} // namespace tavrosk

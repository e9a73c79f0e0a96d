#include "platform/behaviours/registry.h"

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
    b->m_class = &info;
    return b;
}

} // namespace tavrosk

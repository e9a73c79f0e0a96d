#pragma once

#include "activity/steps.h"
#include "platform/scene/object.h"

#include <initializer_list>

namespace tavrosk {

// The camera activities reach their scene objects by child indexes; a scene that lacks one
// leaves the step undone instead of failing.
inline Object* child(Object* o, std::initializer_list<int> path)
{
    for (int i : path) {
        if (!o || i < 0)
            return nullptr;
        o = o->child(std::size_t(i));
    }
    return o;
}

inline Object* child(const ObjectRef& root, std::initializer_list<int> path) { return child(root.get(), path); }

} // namespace tavrosk

#pragma once

#include "platform/scene/object.h"
#include "platform/ui/widgets.h"

#include <cstddef>
#include <vector>

namespace tavrosk::activity {

// Small steps on objects an activity holds, each doing nothing when the field is unbound or its
// object gone: a scene with a missing binding is named by the content check, never a crash.
inline void show(Object* object, bool shown = true)
{
    if (object)
        object->set_shown(shown);
}
inline void show(const ObjectRef& object, bool shown = true) { show(object.get(), shown); }
inline void hide(const ObjectRef& object) { show(object, false); }
inline bool is_shown(const ObjectRef& object) { return object && object->shown(); }
inline void play(const Ref<SoundSource>& sound)
{
    if (SoundSource* s = sound.get())
        s->play();
}
template <class T> const T* entry(const std::vector<T>& list, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[static_cast<std::size_t>(index)]
                                                                       : nullptr;
}
// The first shown screen among the first count of the list (index order; the own flag), or -1.
inline int first_shown(const std::vector<ObjectRef>& screens, std::size_t count)
{
    for (std::size_t k = 0; k < count && k < screens.size(); ++k)
        if (is_shown(screens[k]))
            return static_cast<int>(k);
    return -1;
}

} // namespace tavrosk::activity

#pragma once

#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"

#include <string>

namespace tavrosk {

// A screen whose activity is not built yet: it says what will be there and leads back to the
// scene its scene file names.
class ComingSoon : public Behaviour {
public:
    static constexpr const char* kind = "ComingSoon";
    static void describe(Binder<ComingSoon>& b);

    ObjectRef loading;
    SceneName backScene = "menu";

    void Voltar();
};

} // namespace tavrosk

/*
 * Binds the screen's fields and its button by name; the button loads the scene in backScene,
 * handing over the loading overlay.
 */
#include "screens/coming_soon.h"

#include "platform/engine/engine.h"
#include "screens/sign_in_common.h"

namespace tavrosk {

void ComingSoon::describe(Binder<ComingSoon>& b)
{
    b.field("loading", &ComingSoon::loading)
        .field("backScene", &ComingSoon::backScene)
        .op("Voltar", &ComingSoon::Voltar);
}

void ComingSoon::Voltar() { engine().load_scene(backScene, loading); }

} // namespace tavrosk

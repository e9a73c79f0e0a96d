#include "app/app_registry.h"

#include "core/functions_class.h"
#include "platform/registry.h"
#include "screens/startup.h"

namespace tavrosk {

void register_app_behaviours(Registry& registry)
{
    // Progress and profiles
    registry.add<FunctionsClass>("FunctionsClass");

    // Start-up and routing
    registry.add<initial>("initial");
    registry.add<intro>("intro");
}

} // namespace tavrosk

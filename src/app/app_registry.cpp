#include "app/app_registry.h"

#include "core/functions_class.h"
#include "platform/behaviours/registry.h"
#include "screens/back_key.h"
#include "screens/coming_soon.h"
#include "screens/email_sign_in.h"
#include "screens/menus.h"
#include "screens/profile_picker.h"
#include "screens/settings_screen.h"
#include "screens/startup.h"
#include "screens/student_sign_in.h"

namespace tavrosk {

void register_app_behaviours(Registry& registry)
{
    // Progress and profiles
    registry.add<FunctionsClass>("FunctionsClass");

    // Start-up and routing
    registry.add<initial>("initial");
    registry.add<intro>("intro");

    // Sign-in, profile picker and settings
    registry.add<login_intro>("login_intro");
    registry.add<login>("login");
    registry.add<selectusers>("selectusers");
    registry.add<Settings>("Settings");

    // Menus and back navigation
    registry.add<menu>("menu");
    registry.add<menu_jogos>("menu_jogos");
    registry.add<menuAr>("menuAr");
    registry.add<SceneControl>("SceneControl");
    registry.add<GoBackToMenu>("GoBackToMenu");
    registry.add<ComingSoon>("ComingSoon");
}

} // namespace tavrosk

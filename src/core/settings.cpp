/*
 * Keeps one settings object in a function-local static, built at the first call.
 */
#include "core/settings.h"

namespace tavrosk {

AppSettings& app_settings()
{
    static AppSettings settings;
    return settings;
}

} // namespace tavrosk

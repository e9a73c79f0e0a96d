/*
 * Books a finished activity into the caller's fields, then calls ChangeTimer and saves.
 */
#include "core/activity_result.h"

#include "core/functions_class.h"

namespace tavrosk {

void RecordActivityResult(FunctionsClass& functions, const ActivityResult& result)
{
    // Must precede the time update, since a zero time marks the first run.
    if (result.time && result.done && *result.time == 0)
        ++*result.done;
    if (result.time)
        *result.time = result.set_time ? functions.MeuTimer : *result.time + functions.MeuTimer;
    if (result.points)
        *result.points = result.score;
    functions.ChangeTimer();
    functions.Save(result.scene, true);
}

} // namespace tavrosk

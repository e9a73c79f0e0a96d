/*
 * Badge display and result recording for scored activities; the animator remembered when a badge
 * is shown is the one stopped when both are hidden.
 */
#include "activity/scored_activity.h"

#include "activity/steps.h"
#include "core/activity_result.h"
#include "platform/engine/engine.h"

namespace tavrosk {

void ScoredActivity::show_badge(const ObjectRef& badge)
{
    activity::show(badge);
    // A null badge clears the animator, so a later hide does not touch the previous one.
    shown_badge = badge ? badge->ref_to<Animator>() : Ref<Animator>();
    if (shown_badge)
        shown_badge->set_int("anima", 1);
}

void ScoredActivity::hide_badges()
{
    if (shown_badge)
        shown_badge->set_int("anima", 0);
    activity::hide(mais10);
    activity::hide(menos10);
}

void ScoredActivity::record_result(const ResultFields& fields)
{
    if (!Functions) {
        log("<pelmar>no service object: the result is not recorded");
        return;
    }
    DataModel& m = model();
    ActivityResult result;
    // The member pointers select fields of the model, and the result carries their addresses.
    result.time = &(m.*fields.time);
    result.points = &(m.*fields.points);
    result.done = &(m.*fields.done);
    result.score = score;
    RecordActivityResult(*Functions, result);
}

void ScoredActivity::log(const std::string& line) { engine().log().line(line); }

} // namespace tavrosk

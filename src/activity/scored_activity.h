#pragma once

#include "core/data_model.h"
#include "core/functions_class.h"
#include "platform/animation/animator.h"
#include "platform/behaviours/behaviour.h"

#include <string>

namespace tavrosk {

// The progress fields an activity records into: its seconds, its points, and the count of
// activities of its family done.
struct ResultFields {
    int DataModel::*time;
    int DataModel::*points;
    int DataModel::*done;
};

// What the scored activities share (the games of the games menu, the checkpoint stages): the
// score, the plus-ten and minus-ten badges with the animator of the one shown last, and the
// recording of the result through the scene's service object. Each family names these fields in
// its own describe(), under the names its scenes use.
class ScoredActivity : public Behaviour {
public:
    int score = 0;
    Ref<FunctionsClass> Functions;
    ObjectRef mais10;
    ObjectRef menos10;
    Ref<Animator> shown_badge;

protected:
    // Shows the badge and starts its animation.
    void show_badge(const ObjectRef& badge);
    // The end of a badge's second: its animation stopped, both badges hidden.
    void hide_badges();
    // Writes the score and the seconds into fields, then saves and posts the report; without a
    // service object the log says so and nothing is recorded.
    void record_result(const ResultFields& fields);
    void log(const std::string& line);
};

} // namespace tavrosk

#pragma once

#include <string>

namespace tavrosk {

class FunctionsClass;

// The letter fields an activity records into, and how its end step differs from the usual one.
struct ActivityResult {
    int* time = nullptr; // T: seconds, summed over runs (or set, with set_time)
    int* points = nullptr; // P: points of the last run; null for activities without points
    int* done = nullptr; // D: grows on the first recorded run (T still 0)
    int score = 0;
    bool set_time = false; // T = this run's seconds instead of adding them
    std::string scene; // scene to load once the report has been posted; "" stays
};

// The shared end step of an activity: count a first run, add the seconds, set the points, stop
// the clock, then save and post the report.
void RecordActivityResult(FunctionsClass& functions, const ActivityResult& result);

} // namespace tavrosk

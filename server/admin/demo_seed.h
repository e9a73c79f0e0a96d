#pragma once

#include "server/storage/storage.h"

#include <vector>

namespace tavrosk::school {

// The demo school the local service starts with; the end-to-end tests rely on exactly these.
std::vector<StudentInput> demo_students();
std::vector<Branch> demo_branches();

// The demo staff: a teacher of branch 101 and a coordinator, both without a password.
std::vector<StaffInput> demo_staff();

// Adds or updates the demo branches, students and staff; with weeks_of_history, the demo students
// who practise get that many weekly reports, up to now (their latest becomes their report).
// Running it again changes nothing.
void seed_demo(Storage& storage, int weeks_of_history = 0);

} // namespace tavrosk::school

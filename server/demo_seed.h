#pragma once

#include "server/storage.h"

#include <vector>

namespace tavrosk {

// The demo school the local service starts with; the end-to-end tests rely on exactly these.
std::vector<StudentInput> demo_students();
std::vector<Branch> demo_branches();

// Adds or updates the demo students and branches; running it again changes nothing.
void seed_demo(Storage& storage);

} // namespace tavrosk

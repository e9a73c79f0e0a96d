#pragma once

#include <ostream>

namespace tavrosk {

class Engine;

// Loads every scene of the build list without starting it and reports every problem: unknown
// classes, fields, operations, object paths, pictures and sounds that are missing or do not
// decode, and scene names the code loads but the build list lacks. Returns the number of problems.
int check_content(Engine& engine, std::ostream& out);

} // namespace tavrosk

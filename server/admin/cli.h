#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tavrosk::school {

// The tavrosk-school command line (arguments without the program name). Returns the exit status:
// 0 done, 1 failed, 2 wrong usage.
int run_school_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with standard input given (set-password reads the password from it).
int run_school_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace tavrosk::school

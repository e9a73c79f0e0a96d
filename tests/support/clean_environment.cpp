// Linked into every test binary: before any test runs, the app's and the school service's
// TAVROSK_* settings that the caller's shell exports are dropped, so that each test starts from
// the built-in values it expects (a TAVROSK_MAIL_DOMAIN left in a terminal once made the e-mail
// sign-in tests fail). The tests' own settings, TAVROSK_TEST_*, stay. The shell side of the
// suite does the same in tools/clean-environment.sh.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

[[maybe_unused]] const bool environment_cleaned = [] {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name.starts_with("TAVROSK_") && !name.starts_with("TAVROSK_TEST_") && !name.starts_with("TAVROSK_CI_"))
            names.emplace_back(name);
    }
    // Unset after the walk: unsetenv reshapes the array being walked.
    for (const std::string& name : names)
        unsetenv(name.c_str());
    return true;
}();

} // namespace

#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrosk::school {

// Text from reports and accounts goes into pages only through this: a student named "<script>"
// shows as text.
std::string escape_html(std::string_view text);
std::string url_encode(std::string_view text);
bool iequals(std::string_view a, std::string_view b);

// "25/12/2026 14:05" and "25/12/2026", in São Paulo time (UTC-3, no summer time since 2019).
std::string format_time(std::int64_t seconds);
std::string format_date(std::int64_t seconds);
std::string decimal(double value); // one decimal, with a comma

struct PageUser {
    std::string name; // empty on the sign-in page
    std::string role;
    std::string csrf; // of the sign-out form
};

// A whole page: head, the signed-in bar with its sign-out form, and the body given (already HTML).
std::string page_shell(std::string_view title, const PageUser& user, std::string_view body,
    std::initializer_list<std::string_view> styles = {}, std::initializer_list<std::string_view> scripts = {});

} // namespace tavrosk::school

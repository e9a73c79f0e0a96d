#pragma once

// A student's PIN, at the branches whose students sign in with one, as the app sends it with the
// account check and the school service checks it: the app and the service are both built from
// these, so a change reaches both or neither.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tavrosk::protocol {

inline constexpr std::size_t kMinPinDigits = 4;
inline constexpr std::size_t kMaxPinDigits = 6;

// The account check's form field that carries the PIN.
inline constexpr const char* kPinField = "PIN";
// The check reply's member that says what the check still needs of the PIN, with its values.
inline constexpr const char* kPinMember = "pin";
inline constexpr std::string_view kPinRequired = "required"; // send it
inline constexpr std::string_view kPinWrong = "wrong";
inline constexpr std::string_view kPinUnset = "unset"; // none set yet: the teacher is to be asked

constexpr bool is_pin(std::string_view text)
{
    return text.size() >= kMinPinDigits && text.size() <= kMaxPinDigits
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace tavrosk::protocol

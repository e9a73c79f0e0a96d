#pragma once

#include <string>
#include <string_view>

namespace tavrosk::school {

// A student's PIN: 4 to 6 digits, which staff set and print on a card. Kept as an Argon2id
// string (hash_password), as staff passwords are.
inline constexpr std::size_t kMinPinDigits = 4;
inline constexpr std::size_t kMaxPinDigits = 6;

bool is_pin(std::string_view text);
// A fresh PIN of kMaxPinDigits digits, each drawn uniformly.
std::string random_pin();

// The account check's form field that carries the PIN, and the reply member that says what the
// check needs of it: "required" (send it), "wrong", "unset" (none set yet: ask the teacher).
inline constexpr const char* kPinField = "PIN";
inline constexpr const char* kPinMember = "pin";

} // namespace tavrosk::school

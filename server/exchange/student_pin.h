#pragma once

#include "protocol/student_pin.h"

#include <string>

namespace tavrosk::school {

// A student's PIN, which staff set and print on a card, kept as an Argon2id string
// (hash_password), as staff passwords are.
using protocol::is_pin;
using protocol::kMaxPinDigits;
using protocol::kMinPinDigits;
using protocol::kPinField;
using protocol::kPinMember;

// A fresh PIN of kMaxPinDigits digits, each drawn uniformly.
std::string random_pin();

} // namespace tavrosk::school

#pragma once

#include <string_view>

namespace tavrosk::school {

// Compares an app-identity token in time that depends only on the lengths, so the reply time does
// not tell how many leading characters of a guess were right.
bool tokens_equal(std::string_view given, std::string_view expected);

} // namespace tavrosk::school

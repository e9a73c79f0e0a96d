#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrosk::school {

// Passwords (and whatever else people type to prove who they are), as Argon2id strings in
// libsodium's form with salt and cost inside. At most four hashes at once, each in 64 MiB kept for
// the next; a call waits for its turn. Hashing throws when the hash cannot be made (out of memory).
std::string hash_password(std::string_view password);
bool verify_password(std::string_view password, const std::string& hash);
// What a password must be: checked before it is hashed.
std::optional<std::string> password_problem(std::string_view password);
inline constexpr std::size_t kMinPasswordLength = 10;

// A fresh random token (256 bits, hexadecimal) for a session cookie.
std::string random_token();
// The form kept in the database: a stolen copy of the table opens no session.
std::string token_hash(std::string_view token);
// The CSRF token that goes with a session (or sign-in) token: a MAC under the service's key, so
// only the service can make one, and derived, so it is never stored.
std::string csrf_token(std::string_view token, std::string_view key);
// Compares two tokens in constant time.
bool same_token(std::string_view a, std::string_view b);

} // namespace tavrosk::school

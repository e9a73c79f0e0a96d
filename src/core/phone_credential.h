#pragma once

#include "platform/io/http.h"

#include <string>
#include <string_view>

namespace tavrosk {

class Engine;

// The credential the school gives this phone at a student's sign-in, which the student's
// downloads and uploads then carry. It lies beside the profile in a file of its own, so the
// profile file stays exactly the record the platform's formatter writes; in a browser it is kept
// in the same storage as the profile. A school service that issues none leaves the forms as they
// were.
namespace phone_credential {

inline constexpr const char* field = "credencial";

// "credencial_" + id + ".key": never ends in ".dat", so the profile scan never lists it.
std::string file_name(const std::string& id);
// The credential held for id; empty when none.
std::string held(Engine& engine, const std::string& id);
// Keeps what an account check's reply issued for id; a reply without one (a service that
// issues none) forgets the one held. False (logged) when the reply's credential is malformed
// or cannot be written.
bool keep_from_reply(Engine& engine, const std::string& id, const std::string& reply);
void forget(Engine& engine, const std::string& id);
// Adds the credential of id to a form, when the phone holds one.
void add_to(FormFields& form, Engine& engine, const std::string& id);
// Whether text may be a credential: what the service issues is hexadecimal.
bool well_formed(std::string_view text);

} // namespace phone_credential
} // namespace tavrosk

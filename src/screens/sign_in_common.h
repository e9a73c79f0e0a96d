#pragma once

#include "platform/scene/object.h"

#include <string>
#include <string_view>

namespace tavrosk {

class FunctionsClass;
class Log;

// What the two sign-in screens share about typed entries and the service's account replies.
namespace sign_in {

// A typed entry becomes part of a profile file name (the id is the student number or the
// address), so one holding a path separator or a control character is refused before it is sent.
bool entry_is_safe(std::string_view entry);

// The account checks answer a text of exactly 25 characters for an unknown account.
bool account_not_found(std::string_view reply);

// The member "name" of a reply that is a JSON object; empty for anything else.
std::string reply_name(const std::string& reply);

// At a branch whose students sign in with a PIN, what the check still needs of it: the reply's
// member "pin" ("required", "wrong" or "unset"); empty when the check asks for no PIN.
std::string reply_pin(const std::string& reply);

// The reply as the debug log shows it: the phone credential it may carry never goes to a log.
std::string loggable_reply(const std::string& reply);

// Shows msg in the scene's message popup, or leaves a trace when the screen has no service object.
void show_message(const Ref<FunctionsClass>& functions, Log& log, const std::string& msg);

} // namespace sign_in

// Shows or hides a scene object a screen holds, if it still exists.
inline void set_shown(const ObjectRef& object, bool shown)
{
    if (Object* o = object.get())
        o->set_shown(shown);
}

} // namespace tavrosk

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrosk::school {

// Students' PINs, for the branches whose students sign in with one. Only the PIN's Argon2id
// string is kept. A storage that keeps none (a test's stand-in) has no branch that asks for one.
class PinStorage {
public:
    virtual ~PinStorage() = default;

    // The student's PIN as its hash; empty when none is set.
    virtual std::string student_pin_hash(std::int64_t student_id);
    // False for an unknown student.
    virtual bool set_student_pin(std::int64_t student_id, const std::string& pin_hash);
    // Whether the branch's students sign in with a PIN; false for an unknown branch.
    virtual bool branch_asks_pin(std::string_view branch_id);
    // False for an unknown branch.
    virtual bool set_branch_pin(std::string_view branch_id, bool asks);
};

} // namespace tavrosk::school

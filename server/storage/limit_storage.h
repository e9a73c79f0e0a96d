#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavrosk::school {

// Counts that limit what a caller may try, shared by every instance on the database. A storage
// that keeps none (a test's stand-in) refuses it.
class LimitStorage {
public:
    virtual ~LimitStorage() = default;

    // Failed sign-ins, by account and by address.
    virtual void record_sign_in_failure(std::span<const std::string> keys, std::int64_t now);
    virtual std::int64_t sign_in_failures(const std::string& key, std::int64_t since);
};

} // namespace tavrosk::school

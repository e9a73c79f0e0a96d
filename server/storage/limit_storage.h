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

    // Sign-in tries, by account and by address. A try takes its place before its password is
    // checked, in one step for every instance, so tries made in parallel are counted too: false
    // (nothing taken) when a key already has `most` tries since `since`. The place counts as a
    // failure at `now` unless the try gives it back.
    virtual bool reserve_sign_in(std::span<const std::string> keys, const std::string& attempt, std::int64_t since,
        std::int64_t now, std::int64_t most);
    // The try of that attempt succeeded, or was never checked.
    virtual void release_sign_in(const std::string& attempt);
    virtual std::int64_t sign_in_failures(const std::string& key, std::int64_t since);
};

} // namespace tavrosk::school

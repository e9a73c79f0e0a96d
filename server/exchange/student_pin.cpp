/*
 * Draws PIN digits one at a time from libsodium after initialising it; repeated initialisation
 * returns 1, so only a negative result counts as failure.
 */
#include "server/exchange/student_pin.h"

#include <sodium.h>

#include <stdexcept>

namespace tavrosk::school {

std::string random_pin()
{
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot start");
    }
    std::string pin;
    for (std::size_t i = 0; i < kMaxPinDigits; ++i) {
        pin += static_cast<char>('0' + randombytes_uniform(10));
    }
    return pin;
}

} // namespace tavrosk::school

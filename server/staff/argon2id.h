#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrosk::school {

// The cost of one Argon2id hash, as its string states it ("m=65536,t=2,p=1").
struct Argon2idCost {
    std::uint32_t memory_kib = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 0;
};

// The memory Argon2id works in, made once and kept: a check that maps, faults in, zeroes and
// unmaps 64 MiB each time spends more of the machine in the kernel than in the hash (and the
// unmapping flushes the TLB of every core the service runs on). The library wipes it after each
// use; the next overwrites it anyway.
class Argon2idMemory {
public:
    explicit Argon2idMemory(std::uint32_t kib);
    std::uint32_t kib() const { return m_kib; }
    std::span<std::uint8_t> bytes() const { return { m_bytes.get(), std::size_t { m_kib } * 1024 }; }

private:
    std::uint32_t m_kib;
    std::unique_ptr<std::uint8_t[]> m_bytes;
};

// Argon2id strings in the form libsodium's crypto_pwhash_str writes
// ("$argon2id$v=19$m=65536,t=2,p=1$SALT$HASH", unpadded base64), computed in `memory`.
// The string for `password` with `salt` at `cost`; nullopt when the cost needs more memory than
// `memory` holds, or is out of Argon2's range.
std::optional<std::string> argon2id_hash(
    std::string_view password, std::span<const std::uint8_t> salt, Argon2idCost cost, Argon2idMemory& memory);
// Whether `password` matches `encoded`; nullopt for a string this does not take (another variant
// or version, a form that is not canonical, a cost above `memory`): libsodium decides those.
std::optional<bool> argon2id_verify(std::string_view password, std::string_view encoded, Argon2idMemory& memory);

} // namespace tavrosk::school

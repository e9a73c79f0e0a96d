/*
 * Computes Argon2id hashes through the argon2 library and reads and writes their encoded strings
 * with libsodium's base64. Hashing checks the salt, runs compute() and assembles the text;
 * verifying goes the other way, as decode() yields cost, salt and hash and compute() runs again
 * with them for a constant-time comparison. Both work in memory the caller owns, which reaches the
 * library through a thread-local span set just around the call. One Argon2idMemory therefore
 * serves one computation at a time: nothing here locks it.
 */
#include "server/staff/argon2id.h"

#include <argon2.h>
#include <sodium.h>

#include <array>
#include <charconv>
#include <vector>

namespace tavrosk::school {

namespace {

// 19 is ARGON2_VERSION_13 (0x13) in decimal, the version compute() sets: the two must change
// together.
constexpr std::string_view kPrefix = "$argon2id$v=19$";
constexpr std::size_t kMinSalt = 8;
constexpr std::size_t kMaxSalt = 64;
constexpr std::size_t kMinHash = 16; // libsodium's least
constexpr std::size_t kMaxHash = 64;
constexpr std::size_t kHashBytes = 32; // what libsodium writes
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;

struct Encoded {
    Argon2idCost cost;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> hash;
};

// Consumes `expected` or leaves `rest` as it was, so that decode() can chain the calls.
bool take(std::string_view& rest, std::string_view expected)
{
    if (!rest.starts_with(expected)) {
        return false;
    }
    rest.remove_prefix(expected.size());
    return true;
}

// A decimal number as libsodium writes one: digits only, no leading zero.
std::optional<std::uint32_t> take_number(std::string_view& rest)
{
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    const std::size_t length = static_cast<std::size_t>(end - rest.data());
    // An empty input, a non-digit at the front and a value over 32 bits all show up in ec. "0"
    // passes, "02" does not.
    if (ec != std::errc {} || (length > 1 && rest.front() == '0')) {
        return std::nullopt;
    }
    rest.remove_prefix(length);
    return value;
}

std::optional<std::vector<std::uint8_t>> take_base64(std::string_view& rest, std::size_t min, std::size_t max)
{
    const std::string_view text = rest.substr(0, rest.find('$'));
    std::vector<std::uint8_t> bytes(max);
    std::size_t size = 0;
    const char* end = nullptr;
    // Given `end`, the decoder returns 0 even when it stops early at a character outside the
    // alphabet, so only the comparison of `end` proves that the whole text was read.
    if (text.size() > sodium_base64_ENCODED_LEN(max, kBase64)
        || sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, &end, kBase64) != 0
        || end != text.data() + text.size() || size < min) {
        return std::nullopt;
    }
    bytes.resize(size);
    rest.remove_prefix(text.size());
    return bytes;
}

std::string base64(std::span<const std::uint8_t> bytes)
{
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), kBase64), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kBase64);
    // The encoded length counts a terminating NUL: 16 bytes give 23, of which 22 are text.
    text.pop_back();
    return text;
}

std::optional<Encoded> decode(std::string_view rest)
{
    std::optional<std::uint32_t> m, t, p;
    std::optional<std::vector<std::uint8_t>> salt, hash;
    // The order is the string's own: each step starts where the last one stopped, and the final
    // check refuses anything after the hash.
    if (!take(rest, kPrefix) || !take(rest, "m=") || !(m = take_number(rest)) || !take(rest, ",t=")
        || !(t = take_number(rest)) || !take(rest, ",p=") || !(p = take_number(rest)) || !take(rest, "$")
        || !(salt = take_base64(rest, kMinSalt, kMaxSalt)) || !take(rest, "$")
        || !(hash = take_base64(rest, kMinHash, kMaxHash)) || !rest.empty()) {
        return std::nullopt;
    }
    return Encoded { { *m, *t, *p }, std::move(*salt), std::move(*hash) };
}

// The library asks its allocator for the memory, with no argument to say whose: the calling
// thread lends it for the one computation.
thread_local std::span<std::uint8_t> t_lent;

int lend(std::uint8_t** memory, std::size_t bytes)
{
    *memory = bytes <= t_lent.size() ? t_lent.data() : nullptr;
    return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

void take_back(std::uint8_t*, std::size_t) { } // wiped by the library, kept for the next

bool compute(std::string_view password, std::span<const std::uint8_t> salt, Argon2idCost cost,
    std::span<std::uint8_t> out, Argon2idMemory& memory)
{
    // Argon2 needs 8 KiB per lane, so p=4 takes at least m=32. Zero lanes need their own test,
    // since 8 * 0 would let them through. The password limit keeps the cast to 32 bits below from
    // cutting its length.
    if (cost.memory_kib > memory.kib() || cost.lanes == 0 || cost.memory_kib < 8 * cost.lanes
        || password.size() > ARGON2_MAX_PWD_LENGTH) {
        return false;
    }
    argon2_context context {};
    context.out = out.data();
    context.outlen = static_cast<std::uint32_t>(out.size());
    // Without ARGON2_FLAG_CLEAR_PASSWORD the library only reads it.
    context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.t_cost = cost.passes;
    context.m_cost = cost.memory_kib;
    context.lanes = cost.lanes;
    context.threads = 1; // lanes one after another, on the calling thread
    context.version = ARGON2_VERSION_13;
    context.allocate_cbk = lend;
    context.free_cbk = take_back;
    context.flags = ARGON2_DEFAULT_FLAGS;
    // Must be set before argon2_ctx, which calls lend() on this thread: m=65536 with one lane asks
    // for 67108864 bytes.
    t_lent = memory.bytes();
    const int result = argon2_ctx(&context, Argon2_id);
    t_lent = {};
    return result == ARGON2_OK;
}

} // namespace

// Widening to size_t before the multiplication matters: 4194304 KiB times 1024 would wrap to 0 in
// 32 bits. The bytes start uninitialized.
Argon2idMemory::Argon2idMemory(std::uint32_t kib)
    : m_kib(kib)
    , m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t { kib } * 1024))
{
}

std::optional<std::string> argon2id_hash(
    std::string_view password, std::span<const std::uint8_t> salt, Argon2idCost cost, Argon2idMemory& memory)
{
    std::array<std::uint8_t, kHashBytes> hash {};
    if (salt.size() < kMinSalt || salt.size() > kMaxSalt || !compute(password, salt, cost, hash, memory)) {
        return std::nullopt;
    }
    std::string text = std::string(kPrefix) + "m=" + std::to_string(cost.memory_kib) + ",t="
        + std::to_string(cost.passes) + ",p=" + std::to_string(cost.lanes) + "$" + base64(salt) + "$" + base64(hash);
    sodium_memzero(hash.data(), hash.size());
    return text;
}

std::optional<bool> argon2id_verify(std::string_view password, std::string_view encoded, Argon2idMemory& memory)
{
    const auto e = decode(encoded);
    std::array<std::uint8_t, kMaxHash> out {};
    // Argon2's output depends on its length, so the hash is recomputed at the stored length, at
    // most kMaxHash. The span is empty when decoding failed, and the next test returns before it
    // is used.
    const std::span<std::uint8_t> hash(out.data(), e ? e->hash.size() : 0);
    if (!e || !compute(password, e->salt, e->cost, hash, memory)) {
        return std::nullopt;
    }
    const bool matches = sodium_memcmp(hash.data(), e->hash.data(), hash.size()) == 0;
    sodium_memzero(out.data(), out.size());
    return matches;
}

} // namespace tavrosk::school

#include "server/staff/staff_auth.h"

#include "server/transport/text.h"

#include <sodium.h>

#include <array>
#include <mutex>
#include <semaphore>
#include <stdexcept>

namespace tavrosk::school {

namespace {

void start_sodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium cannot start");
        }
    });
}

// Each hash takes 64 MiB for a moment: a burst of sign-ins must not take the machine's memory.
std::counting_semaphore<4> g_hashing { 4 };

class HashingSlot {
public:
    HashingSlot() { g_hashing.acquire(); }
    ~HashingSlot() { g_hashing.release(); }
    HashingSlot(const HashingSlot&) = delete;
    HashingSlot& operator=(const HashingSlot&) = delete;
};

std::string hex(const unsigned char* bytes, std::size_t size)
{
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

std::string keyed_hash(std::string_view context, std::string_view token, std::string_view key = {})
{
    start_sodium();
    std::array<unsigned char, 32> out {};
    crypto_generichash_state state;
    crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size(), out.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(context.data()), context.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    crypto_generichash_final(&state, out.data(), out.size());
    return hex(out.data(), out.size());
}

} // namespace

std::string hash_password(std::string_view password)
{
    start_sodium();
    const HashingSlot slot;
    std::array<char, crypto_pwhash_STRBYTES> out {};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0) {
        throw std::runtime_error("cannot hash the password (out of memory)");
    }
    return out.data();
}

bool verify_password(std::string_view password, const std::string& hash)
{
    start_sodium();
    const HashingSlot slot;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::optional<std::string> password_problem(std::string_view password)
{
    if (!is_clean_text(password)) {
        return "the password is not valid UTF-8";
    }
    if (character_count(password) < kMinPasswordLength) {
        return "the password needs at least " + std::to_string(kMinPasswordLength) + " characters";
    }
    return std::nullopt;
}

std::string random_token()
{
    start_sodium();
    std::array<unsigned char, 32> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    return hex(bytes.data(), bytes.size());
}

std::string token_hash(std::string_view token) { return keyed_hash("tavrosk-session\n", token); }

std::string csrf_token(std::string_view token, std::string_view key)
{
    if (key.size() < crypto_generichash_KEYBYTES_MIN || key.size() > crypto_generichash_KEYBYTES_MAX) {
        throw std::invalid_argument("a MAC key of 16 to 64 bytes");
    }
    return keyed_hash("tavrosk-csrf\n", token, key);
}

bool same_token(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace tavrosk::school

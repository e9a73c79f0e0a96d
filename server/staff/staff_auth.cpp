/*
 * Hashes and checks passwords with Argon2id, and makes the random tokens and the hashes derived
 * from them. Password work borrows one of a few large memories through a HashingSlot and waits
 * when all are in use, so memory stays bounded however many threads call. Session hashes and form
 * tokens share keyed_hash(), kept apart by a context string and, for form tokens, a key.
 */
#include "server/staff/staff_auth.h"

#include "server/staff/argon2id.h"
#include "server/transport/text.h"

#include <sodium.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tavrosk::school {

namespace {

// Called before each use of libsodium's random numbers and hashes. A failed start throws, which
// leaves the once_flag open, so the next call tries again.
void start_sodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium cannot start");
        }
    });
}

// What the service hashes with: libsodium's interactive cost, the one its stored hashes have.
constexpr Argon2idCost kCost
    = { crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE / 1024, crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE, 1 };
// Each hash works in 64 MiB: a burst of sign-ins must not take the machine's memory.
constexpr std::size_t kHashesAtOnce = 4;

// The memories hashes work in, made when first needed and kept for the next hash.
class Memories {
public:
    // Prefers a kept memory and makes a new one only while fewer than kHashesAtOnce exist;
    // otherwise it blocks until give_back() signals.
    std::unique_ptr<Argon2idMemory> take()
    {
        std::unique_lock lock(m_mutex);
        m_returned.wait(lock, [this] { return !m_kept.empty() || m_made < kHashesAtOnce; });
        if (!m_kept.empty()) {
            auto memory = std::move(m_kept.back());
            m_kept.pop_back();
            return memory;
        }
        // Counted before it is made, so threads arriving meanwhile cannot go over the limit. The
        // lock is released first because the allocation is large and others may want to return
        // theirs.
        ++m_made;
        lock.unlock();
        try {
            return std::make_unique<Argon2idMemory>(kCost.memory_kib);
        } catch (...) {
            // Takes back the count and wakes a waiter; without this each failed allocation would
            // lose a place for good, and after four every caller would wait forever.
            give_back(nullptr);
            throw;
        }
    }

    // Null when making one failed: another may try.
    void give_back(std::unique_ptr<Argon2idMemory> memory)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (memory) {
                m_kept.push_back(std::move(memory));
            } else {
                --m_made;
            }
        }
        m_returned.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Argon2idMemory>> m_kept;
    std::size_t m_made = 0;
};

// Holds one memory for as long as it lives and returns it in the destructor, so a hash that throws
// still gives its place back. A thread must not hold one while asking for another, or the threads
// could end up waiting on each other.
class HashingSlot {
public:
    HashingSlot()
        : m_memory(memories().take())
    {
    }
    ~HashingSlot() { memories().give_back(std::move(m_memory)); }
    HashingSlot(const HashingSlot&) = delete;
    HashingSlot& operator=(const HashingSlot&) = delete;

    Argon2idMemory& memory() { return *m_memory; }

private:
    static Memories& memories()
    {
        static Memories kept;
        return kept;
    }

    std::unique_ptr<Argon2idMemory> m_memory;
};

std::string hex(const unsigned char* bytes, std::size_t size)
{
    // sodium_bin2hex also writes a closing null, hence the extra character that is then dropped:
    // 32 bytes need 65 and leave 64.
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

// The context goes in ahead of the token, so the same token gives unrelated results for sessions
// and forms. An empty key makes it a plain hash. Changing a context makes every value derived with
// it stop matching.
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
    std::array<std::uint8_t, crypto_pwhash_argon2id_SALTBYTES> salt {};
    // A new salt each time, so equal passwords get different strings; verifying reads the salt
    // back from the string.
    randombytes_buf(salt.data(), salt.size());
    HashingSlot slot;
    auto hash = argon2id_hash(password, salt, kCost, slot.memory());
    if (!hash) {
        throw std::runtime_error("cannot hash the password");
    }
    return std::move(*hash);
}

bool verify_password(std::string_view password, const std::string& hash)
{
    start_sodium();
    HashingSlot slot;
    // An empty result means this code does not handle the string, not that the password is wrong;
    // a false inside it is final and skips the fallback.
    if (const auto matches = argon2id_verify(password, hash, slot.memory())) {
        return *matches;
    }
    // A string of another variant or a higher cost than the service writes: libsodium's own
    // check, in memory it maps for the one check.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::optional<std::string> password_problem(std::string_view password)
{
    // Checked before counting, since the minimum is in characters, not bytes, and counting them
    // needs valid UTF-8.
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
    // keyed_hash() ignores libsodium's return codes, so a bad length has to stop here; an empty
    // key would give a token anyone could compute. A 64-character random_token() just fits as a
    // key.
    if (key.size() < crypto_generichash_KEYBYTES_MIN || key.size() > crypto_generichash_KEYBYTES_MAX) {
        throw std::invalid_argument("a MAC key of 16 to 64 bytes");
    }
    return keyed_hash("tavrosk-csrf\n", token, key);
}

bool same_token(std::string_view a, std::string_view b)
{
    // sodium_memcmp reads the same number of bytes from both, so the sizes must match first.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace tavrosk::school

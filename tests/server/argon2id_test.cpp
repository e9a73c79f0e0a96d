// Password hashes in memory the service keeps, held against libsodium, which wrote every hash the
// databases hold: each reads the other's, and on any other string the answer is libsodium's.
#include "server/staff/argon2id.h"
#include "server/staff/staff_auth.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/resource.h>

#include <array>
#include <string>
#include <vector>

namespace tavrosk::school {
namespace {

// libsodium states the limit in bytes and the kept memory is counted in KiB: 64 MiB is 67,108,864
// bytes, which gives 65,536, the m= of the hashes the service writes.
constexpr std::uint32_t kServiceKib = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE / 1024;

// The defaults are libsodium's interactive cost; other values make hashes that carry a cost of
// their own. The memory is in bytes, and the returned text ends at the first NUL of the zeroed
// buffer.
std::string sodium_hash(std::string_view password, unsigned long long ops = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
    std::size_t memory = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE)
{
    std::array<char, crypto_pwhash_STRBYTES> out {};
    EXPECT_EQ(
        crypto_pwhash_str_alg(out.data(), password.data(), password.size(), ops, memory, crypto_pwhash_ALG_ARGON2ID13),
        0);
    return out.data();
}

bool sodium_verifies(std::string_view password, const std::string& hash)
{
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Page faults served without reading from disk, counted for the calling thread since it began.
// Only the difference of two readings is of use, and work done on another thread would not show in
// it.
long minor_faults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

class Argon2idTest : public ::testing::Test {
protected:
    // sodium_init answers 0 the first time and 1 when it has already run, so only a negative
    // number is a failure.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
    Argon2idMemory m_memory { kServiceKib };
};

TEST_F(Argon2idTest, LibsodiumAndTheServiceReadEachOthersHashes)
{
    // The password with a NUL inside needs its length spelled out: 3 letters, the NUL and 4
    // letters make 8 bytes, where a plain C string would end after 3.
    const std::string passwords[] = {
        "uma senha de teste",
        "", // the form may send none
        "senha com acentuação çãé e 🙂",
        std::string("com\0nulo", 8),
        std::string(1000, 'x'),
    };
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password.substr(0, 20));
        const std::string theirs = sodium_hash(password);
        // Comparing the optional with true or false also fails when it is empty, so these two
        // checks prove that the kept memory gave the answer.
        EXPECT_EQ(argon2id_verify(password, theirs, m_memory), true) << "checked in the kept memory";
        EXPECT_EQ(argon2id_verify(password + "!", theirs, m_memory), false);
        EXPECT_TRUE(verify_password(password, theirs));
        EXPECT_FALSE(verify_password(password.substr(0, password.size() / 2) + "?", theirs));

        const std::string ours = hash_password(password);
        EXPECT_TRUE(ours.starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << ours;
        EXPECT_TRUE(sodium_verifies(password, ours));
        EXPECT_FALSE(sodium_verifies(password + " ", ours));
        // The cost libsodium would write today: no stored hash asks to be made again.
        EXPECT_EQ(crypto_pwhash_str_needs_rehash(ours.c_str(), crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                      crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE),
            0);
        EXPECT_NE(hash_password(password), ours) << "a salt of its own each time";
    }
}

TEST_F(Argon2idTest, AnyOtherStringGetsLibsodiumsAnswer)
{
    const std::string password = "uma senha de teste";
    const std::string hash = sodium_hash(password);
    // "$argon2id$v=19$m=65536,t=2,p=1$", 22 characters of salt, "$", 43 of hash.
    constexpr std::size_t salt = 31;
    // The edits below count on this layout, 31 + 22 + 1 + 43 = 97 characters. In the prefix the
    // version's digits start at 12, the memory's at 17, the passes' at 25 and the lanes' at 29.
    ASSERT_EQ(hash.size(), salt + 22 + 1 + 43);
    // Edits a copy. A length of 0 inserts, so with(17, 0, "0") gives m=065536; an empty text
    // removes, so with(10, 5, "") drops "v=19$".
    const auto with = [&](std::size_t at, std::size_t length, std::string_view text) {
        return std::string(hash).replace(at, length, text);
    };
    std::array<char, crypto_pwhash_STRBYTES> argon2i {};
    ASSERT_EQ(crypto_pwhash_str_alg(argon2i.data(), password.data(), password.size(),
                  crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE, crypto_pwhash_argon2i_MEMLIMIT_INTERACTIVE,
                  crypto_pwhash_ALG_ARGON2I13),
        0);
    // A changed character becomes B if it was A and A otherwise, so it differs whatever the random
    // salt was. In the hash it is the fifth from the end, clear of the last one, which carries two
    // spare bits: 43 characters of 6 bits are 258 for a hash of 256.
    const struct {
        const char* what;
        std::string hash;
        bool taken; // checked in the kept memory, not handed to libsodium
    } cases[] = {
        { "a lower cost", sodium_hash(password, 1, 8 * 1024 * 1024), true },
        { "more memory than is kept", sodium_hash(password, 1, 128 * 1024 * 1024), false },
        { "argon2i", argon2i.data(), false },
        { "a changed hash", with(hash.size() - 5, 1, hash[hash.size() - 5] == 'A' ? "B" : "A"), true },
        { "a changed salt", with(salt + 3, 1, hash[salt + 3] == 'A' ? "B" : "A"), true },
        { "a cut hash", hash.substr(0, hash.size() - 3), true }, // 30 bytes of the 32
        { "a hash too short", hash.substr(0, salt + 22 + 1 + 16), false },
        { "padding", hash + "=", false },
        { "a leading zero", with(17, 0, "0"), false },
        { "no version", with(10, 5, ""), false },
        { "version 16", with(12, 2, "16"), false },
        { "no passes", with(25, 1, "0"), false },
        { "no lanes", with(29, 1, "0"), false },
        { "a cost past 32 bits", with(17, 5, "99999999999"), false },
        { "a sign", with(17, 0, "+"), false },
        { "one more part", hash + "$", false },
        { "nothing", "", false },
        { "only the form", "$argon2id$v=19$m=65536,t=2,p=1$$", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + std::string(": ") + c.hash);
        // Empty means that the string is not one for the kept memory. Any answer that is given has
        // to be libsodium's, for a right and for a wrong hash alike.
        const auto fast = argon2id_verify(password, c.hash, m_memory);
        EXPECT_EQ(fast.has_value(), c.taken);
        const bool libsodium = sodium_verifies(password, c.hash);
        if (fast) {
            EXPECT_EQ(*fast, libsodium);
        }
        EXPECT_EQ(verify_password(password, c.hash), libsodium);
        EXPECT_FALSE(verify_password("errada-errada", c.hash));
    }
}

TEST_F(Argon2idTest, ACheckInKeptMemoryFaultsInNoNewPages)
{
    const std::string password = "uma senha de teste";
    const std::string hash = sodium_hash(password);
    // The first checks fault the memory in (the pool's and the test's own); the next ones find
    // it there. A check that mapped its 64 MiB afresh would fault in 16,384 pages.
    ASSERT_EQ(argon2id_verify(password, hash, m_memory), true);
    ASSERT_TRUE(verify_password(password, hash));
    for (int i = 0; i < 2; ++i) {
        long before = minor_faults();
        EXPECT_EQ(argon2id_verify(password, hash, m_memory), true);
        // With pages of 4 KiB, 256 of them are 1 MiB: room for small allocations, but far below
        // one fresh mapping of the 64 MiB. The count is read again before the second function, so
        // each has its own allowance.
        EXPECT_LT(minor_faults() - before, 256);
        before = minor_faults();
        EXPECT_TRUE(verify_password(password, hash));
        EXPECT_LT(minor_faults() - before, 256);
    }
}

} // namespace
} // namespace tavrosk::school

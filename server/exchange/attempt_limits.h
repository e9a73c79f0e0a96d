#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavrosk::school {

struct AttemptLimitSettings {
    std::size_t per_address = 60;
    std::size_t per_student = 10;
    std::chrono::seconds window { 600 };
};

// Misses allowed per client address and per student within a window, for the account checks
// and the downloads without a credential. Each try is judged and counted in one step under one
// lock, once its lookup is done, so parallel tries cannot pass the count together: a run of them
// is answered truthfully only until the misses reach the limit. Successes do not count, so a
// classroom signing in together behind one address is never held back by its own sign-ins.
class AttemptLimits {
public:
    using Clock = std::chrono::steady_clock;
    using Limits = AttemptLimitSettings;

    explicit AttemptLimits(Limits limits);

    // False (nothing counted) when either key has used up the window's misses; else true, and
    // the try counts when `miss` says so.
    bool admit(const std::string& address, const std::string& student, bool miss);
    // For a try whose outcome takes work to tell (a PIN's check): takes a miss's place for both
    // keys before the work, so tries sent at once are held to the limit too. Nullopt (nothing
    // taken) when either key has used up the window's misses.
    std::optional<Clock::time_point> reserve(const std::string& address, const std::string& student);
    // The reserved try was right, or never judged: its place no longer counts.
    void give_back(const std::string& address, const std::string& student, Clock::time_point reserved);

private:
    std::optional<Clock::time_point> judge(const std::string& address, const std::string& student, bool miss);
    std::size_t count(const std::string& key, Clock::time_point since);

    Limits m_limits;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<Clock::time_point>> m_tries;
    std::size_t m_since_sweep = 0;
};

} // namespace tavrosk::school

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
// and the downloads without a credential. A try is reserved before its work, so parallel tries
// cannot all pass the count at once; a success gives its reservation back, so a classroom
// signing in together behind one address is never held back by its own sign-ins.
class AttemptLimits {
public:
    using Clock = std::chrono::steady_clock;
    using Limits = AttemptLimitSettings;
    struct Ticket {
        std::string address;
        std::string student;
        Clock::time_point at;
    };

    explicit AttemptLimits(Limits limits);

    // Counts a try; nullopt (nothing counted) when either key has used up the window's misses.
    std::optional<Ticket> reserve(const std::string& address, const std::string& student);
    // The try succeeded: it does not count.
    void release(const Ticket& ticket);

private:
    std::size_t count(const std::string& key, Clock::time_point since);
    void give_back(const std::string& key, Clock::time_point at);

    Limits m_limits;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<Clock::time_point>> m_tries;
    std::size_t m_since_sweep = 0;
};

} // namespace tavrosk::school

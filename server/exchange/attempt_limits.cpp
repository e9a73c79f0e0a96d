/*
 * Limits tries per address and per student within a sliding time window. admit and reserve both go
 * through judge, which prunes old tries, compares both counts with their limits and may record a
 * new one; give_back takes a reserved try out again. All keys share one map under one mutex.
 */
#include "server/exchange/attempt_limits.h"

#include <algorithm>

namespace tavrosk::school {

namespace {
// Keys whose tries have all left the window are dropped this often, so a sweep of guessed
// numbers leaves no memory behind.
constexpr std::size_t kSweepEvery = 1024;

// The prefixes keep an address and a student number with the same text apart in the shared map.
std::string address_key_of(const std::string& address) { return "endereco:" + address; }
std::string student_key_of(const std::string& student) { return "aluno:" + student; }
} // namespace

AttemptLimits::AttemptLimits(Limits limits)
    : m_limits(limits)
{
}

// Takes no lock itself, so the caller must hold m_mutex. Using find keeps a mere lookup from
// adding a key.
std::size_t AttemptLimits::count(const std::string& key, Clock::time_point since)
{
    const auto it = m_tries.find(key);
    if (it == m_tries.end()) {
        return 0;
    }
    auto& tries = it->second;
    while (!tries.empty() && tries.front() < since) {
        tries.pop_front();
    }
    return tries.size();
}

bool AttemptLimits::admit(const std::string& address, const std::string& student, bool miss)
{
    return judge(address, student, miss).has_value();
}

std::optional<AttemptLimits::Clock::time_point> AttemptLimits::reserve(
    const std::string& address, const std::string& student)
{
    return judge(address, student, true);
}

std::optional<AttemptLimits::Clock::time_point> AttemptLimits::judge(
    const std::string& address, const std::string& student, bool miss)
{
    const auto now = Clock::now();
    const auto since = now - m_limits.window;
    const std::lock_guard lock(m_mutex);
    if (++m_since_sweep >= kSweepEvery) {
        m_since_sweep = 0;
        // The newest try is at the back; once that is too old, the whole entry can go.
        std::erase_if(m_tries, [&](auto& entry) { return entry.second.empty() || entry.second.back() < since; });
    }
    const std::string address_key = address_key_of(address);
    const std::string student_key = student_key_of(student);
    // With a per_student of 5, five tries in the window refuse the sixth. A refusal is not
    // recorded, so it does not prolong the wait.
    if (count(address_key, since) >= m_limits.per_address || count(student_key, since) >= m_limits.per_student) {
        return std::nullopt;
    }
    if (miss) {
        m_tries[address_key].push_back(now);
        m_tries[student_key].push_back(now);
    }
    return now;
}

void AttemptLimits::give_back(const std::string& address, const std::string& student, Clock::time_point reserved)
{
    const std::lock_guard lock(m_mutex);
    for (const std::string& key : { address_key_of(address), student_key_of(student) }) {
        const auto it = m_tries.find(key);
        if (it == m_tries.end()) {
            continue; // swept: it had left the window
        }
        auto& tries = it->second;
        // Removes one try with exactly the reserved time under each key, leaving other tries
        // counted.
        if (const auto place = std::find(tries.begin(), tries.end(), reserved); place != tries.end()) {
            tries.erase(place);
        }
    }
}

} // namespace tavrosk::school

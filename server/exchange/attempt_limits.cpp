#include "server/exchange/attempt_limits.h"

#include <algorithm>

namespace tavrosk::school {

namespace {
// Keys whose tries have all left the window are dropped this often, so a sweep of guessed
// numbers leaves no memory behind.
constexpr std::size_t kSweepEvery = 1024;
} // namespace

AttemptLimits::AttemptLimits(Limits limits)
    : m_limits(limits)
{
}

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

std::optional<AttemptLimits::Ticket> AttemptLimits::reserve(const std::string& address, const std::string& student)
{
    const auto now = Clock::now();
    const auto since = now - m_limits.window;
    const std::lock_guard lock(m_mutex);
    if (++m_since_sweep >= kSweepEvery) {
        m_since_sweep = 0;
        std::erase_if(m_tries, [&](auto& entry) { return entry.second.empty() || entry.second.back() < since; });
    }
    const std::string address_key = "endereco:" + address;
    const std::string student_key = "aluno:" + student;
    if (count(address_key, since) >= m_limits.per_address || count(student_key, since) >= m_limits.per_student) {
        return std::nullopt;
    }
    m_tries[address_key].push_back(now);
    m_tries[student_key].push_back(now);
    return Ticket { address_key, student_key, now };
}

void AttemptLimits::give_back(const std::string& key, Clock::time_point at)
{
    const auto it = m_tries.find(key);
    if (it == m_tries.end()) {
        return;
    }
    auto& tries = it->second;
    if (const auto found = std::find(tries.begin(), tries.end(), at); found != tries.end()) {
        tries.erase(found);
    }
}

void AttemptLimits::release(const Ticket& ticket)
{
    const std::lock_guard lock(m_mutex);
    give_back(ticket.address, ticket.at);
    give_back(ticket.student, ticket.at);
}

} // namespace tavrosk::school

#include "server/exchange/verified_phones.h"

namespace tavrosk::school {

VerifiedPhones::VerifiedPhones(std::chrono::seconds keep, std::size_t most)
    : m_keep(keep)
    , m_most(most)
{
}

std::optional<VerifiedPhones::Entry> VerifiedPhones::find(const std::string& hash, const std::string& student)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(hash);
    if (it == m_entries.end()) {
        return std::nullopt;
    }
    if (Clock::now() - it->second.at > m_keep) {
        m_entries.erase(it);
        return std::nullopt;
    }
    if (it->second.student != student) {
        return std::nullopt;
    }
    return it->second;
}

void VerifiedPhones::keep(const std::string& hash, Entry entry)
{
    const std::lock_guard lock(m_mutex);
    if (m_entries.size() >= m_most) {
        // Past its size the table starts again: what it holds is only a shortcut.
        m_entries.clear();
    }
    m_entries.insert_or_assign(hash, std::move(entry));
}

void VerifiedPhones::forget(const std::string& hash)
{
    const std::lock_guard lock(m_mutex);
    m_entries.erase(hash);
}

} // namespace tavrosk::school

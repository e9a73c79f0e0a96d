/*
 * Keeps recently found credentials in maps sharded by hash, each behind its own mutex. Lookups,
 * inserts and single removals lock just the shard the hash picks, while removal by student walks
 * every shard, since a student id does not tell where its entries are.
 */
#include "server/exchange/verified_phones.h"

#include <algorithm>
#include <functional>

namespace tavrosk::school {

// The floor of one keeps a small `most` from dividing down to zero; the default 100,000 over 64
// shards gives 1,562 each.
VerifiedPhones::VerifiedPhones(std::chrono::seconds keep, std::size_t most)
    : m_keep(keep)
    , m_most_per_shard(std::max<std::size_t>(most / kShards, 1))
{
}

VerifiedPhones::Shard& VerifiedPhones::shard_of(const std::string& hash)
{
    return m_shards[std::hash<std::string> {}(hash) % kShards];
}

std::optional<VerifiedPhones::Entry> VerifiedPhones::find(const std::string& hash, const std::string& student)
{
    Shard& shard = shard_of(hash);
    const std::lock_guard lock(shard.mutex);
    const auto it = shard.entries.find(hash);
    if (it == shard.entries.end()) {
        return std::nullopt;
    }
    // Age counts from the entry's `at`, which a hit does not renew.
    if (Clock::now() - it->second.at > m_keep) {
        shard.entries.erase(it);
        return std::nullopt;
    }
    // A mismatch is a miss, but the entry stays for requests naming its own student.
    if (it->second.student != student) {
        return std::nullopt;
    }
    return it->second;
}

void VerifiedPhones::keep(const std::string& hash, Entry entry)
{
    Shard& shard = shard_of(hash);
    const std::lock_guard lock(shard.mutex);
    if (shard.entries.size() >= m_most_per_shard) {
        // Past its size the shard starts again: what it holds is only a shortcut.
        shard.entries.clear();
    }
    shard.entries.insert_or_assign(hash, std::move(entry));
}

void VerifiedPhones::forget(const std::string& hash)
{
    Shard& shard = shard_of(hash);
    const std::lock_guard lock(shard.mutex);
    shard.entries.erase(hash);
}

void VerifiedPhones::forget_student(std::int64_t student_id)
{
    for (Shard& shard : m_shards) {
        const std::lock_guard lock(shard.mutex);
        std::erase_if(shard.entries, [&](const auto& entry) { return entry.second.student_id == student_id; });
    }
}

} // namespace tavrosk::school

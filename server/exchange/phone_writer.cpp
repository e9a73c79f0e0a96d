/*
 * Collects issued credentials and phone uses under one mutex and lets a single thread write them
 * in batches. run() swaps both queues out, works on the storage unlocked, then takes the lock
 * again to update the pending maps and the batch count together. Callers on other threads ask
 * those maps about credentials their own lookup may have missed. For issued_since(),
 * batches_written() has to be read before the lookup begins.
 */
#include "server/exchange/phone_writer.h"

#include "server/storage/records.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace tavrosk::school {

namespace {
// A database held by another process (an import) is waited out this long, a try at a time;
// past it the credentials are dropped and their phones sign in again.
constexpr int kTries = 60;
// With 60 tries this makes 30 s of pauses; the time of the tries themselves comes on top.
constexpr std::chrono::milliseconds kPause { 500 };
// How long a phone's use may wait for credentials to be written with; the staff see uses to the
// minute.
constexpr std::chrono::seconds kUsesWait { 15 };
} // namespace

PhoneWriter::PhoneWriter(PhoneStorage& storage, LogSink log, std::int64_t use_resolution)
    : m_storage(storage)
    , m_log(std::move(log))
    , m_use_resolution(use_resolution)
    , m_thread([this] { run(); })
{
}

PhoneWriter::~PhoneWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    m_thread.join();
}

void PhoneWriter::issue(IssuedCredential credential)
{
    {
        const std::lock_guard lock(m_mutex);
        // A hash already on its way is not counted again: run() takes one off per hash it erases,
        // so a second count would keep the student listed for good.
        if (m_pending.emplace(credential.hash, credential.student_id).second) {
            ++m_pending_by_student[credential.student_id];
        }
        m_queue.push_back(std::move(credential));
    }
    m_work.notify_one();
}

void PhoneWriter::used(PhoneUse use)
{
    {
        const std::lock_guard lock(m_mutex);
        // The comparison is with the last use that was let through, not the last one seen. With a
        // resolution of 60, uses at 100, 130 and 160 queue 100 and 160.
        const auto noted = m_noted.find(use.phone);
        if (noted != m_noted.end() && use.at - noted->second < m_use_resolution) {
            return;
        }
        if (m_noted.size() >= kMostNoted) {
            m_noted.clear(); // only a shortcut: a phone noted again costs one more write
        }
        m_noted.insert_or_assign(use.phone, use.at);
        m_uses.push_back(use);
        if (m_uses.size() > 1) {
            return; // the writer already waits for the first
        }
        m_uses_due = std::chrono::steady_clock::now() + kUsesWait;
    }
    m_work.notify_one();
}

bool PhoneWriter::pending(std::int64_t student_id, const std::string& hash)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_pending.find(hash);
    return it != m_pending.end() && it->second == student_id;
}

bool PhoneWriter::issued_to(std::int64_t student_id)
{
    const std::lock_guard lock(m_mutex);
    return m_pending_by_student.contains(student_id);
}

std::uint64_t PhoneWriter::batches_written()
{
    const std::lock_guard lock(m_mutex);
    return m_batches_written;
}

std::optional<bool> PhoneWriter::issued_since(std::int64_t student_id, std::uint64_t written_before)
{
    const std::lock_guard lock(m_mutex);
    if (m_pending_by_student.contains(student_id)) {
        return true;
    }
    // The first batch is number 1. Once batch 257 is remembered, with none failed or without
    // credentials before it, batch 1 is forgotten: a lookup begun at 0 gets nullopt, one begun at
    // 1 still gets an answer.
    if (written_before < m_forgotten_through) {
        return std::nullopt;
    }
    const auto it = m_written_in.find(student_id);
    return it != m_written_in.end() && it->second > written_before;
}

void PhoneWriter::remember_written(const std::vector<IssuedCredential>& batch)
{
    std::vector<std::int64_t> students;
    students.reserve(batch.size());
    for (const IssuedCredential& credential : batch) {
        m_written_in.insert_or_assign(credential.student_id, m_batches_written);
        students.push_back(credential.student_id);
    }
    m_recent.emplace_back(m_batches_written, std::move(students));
    while (m_recent.size() > kRecentBatches) {
        const auto& [oldest, written] = m_recent.front();
        for (const std::int64_t student : written) {
            // A student written again by a later batch carries that batch's number and must stay
            // until that batch is dropped.
            if (const auto it = m_written_in.find(student); it != m_written_in.end() && it->second == oldest) {
                m_written_in.erase(it);
            }
        }
        // `oldest` refers into the front element, so it is copied before the pop.
        m_forgotten_through = oldest;
        m_recent.pop_front();
    }
}

void PhoneWriter::flush()
{
    std::unique_lock lock(m_mutex);
    // While this is above zero, run() takes waiting uses as due before their time.
    ++m_flushing;
    m_work.notify_one();
    m_written.wait(lock, [this] { return m_queue.empty() && m_uses.empty() && !m_writing; });
    --m_flushing;
}

void PhoneWriter::run()
{
    std::unique_lock lock(m_mutex);
    const auto due = [this] {
        return m_stopping || !m_queue.empty()
            || (!m_uses.empty() && (m_flushing > 0 || std::chrono::steady_clock::now() >= m_uses_due));
    };
    for (;;) {
        if (m_uses.empty()) {
            m_work.wait(lock, due);
        } else if (!m_work.wait_until(lock, m_uses_due, due)) {
            continue;
        }
        if (m_queue.empty() && m_uses.empty()) {
            return; // stopping, with nothing left
        }
        std::vector<IssuedCredential> batch;
        batch.swap(m_queue);
        std::vector<PhoneUse> uses;
        uses.swap(m_uses);
        m_writing = true;
        lock.unlock();
        if (!uses.empty()) {
            try {
                m_storage.mark_phones_used(uses);
            } catch (const StorageError&) {
                // Only the staff's "last use" misses these; the next use writes it again.
            }
        }
        std::string failure;
        for (int attempt = 0; attempt < kTries && !batch.empty(); ++attempt) {
            try {
                m_storage.add_phone_credentials(batch);
                failure.clear();
                break;
            } catch (const StorageError& e) {
                failure = e.what();
            }
            // m_stopping is read only after a failed try, so even a shutdown tries each batch
            // once.
            lock.lock();
            const bool stopping = m_stopping;
            lock.unlock();
            if (stopping) {
                break; // shutting down: no waiting out a held database
            }
            std::this_thread::sleep_for(kPause);
        }
        if (!failure.empty()) {
            const nlohmann::json line
                = { { "outcome", "credentials_not_stored" }, { "count", batch.size() }, { "error", failure } };
            // Replacing invalid UTF-8 keeps dump() from throwing on an odd error text.
            m_log(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        lock.lock();
        // Only now, after the commit, do the credentials leave the pending maps, so a stored one
        // is in the database before pending() stops knowing it. Those given up on leave too. The
        // count and m_written_in change under the same lock, so issued_since() cannot see a stored
        // credential between the two.
        for (const IssuedCredential& credential : batch) {
            if (m_pending.erase(credential.hash) > 0) {
                const auto it = m_pending_by_student.find(credential.student_id);
                if (it != m_pending_by_student.end() && --it->second == 0) {
                    m_pending_by_student.erase(it);
                }
            }
        }
        ++m_batches_written;
        if (failure.empty() && !batch.empty()) {
            remember_written(batch);
        }
        m_writing = false;
        m_written.notify_all();
    }
}

} // namespace tavrosk::school

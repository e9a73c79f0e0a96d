#pragma once

#include "server/storage/phone_storage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrosk::school {

// The credentials sign-ins issue (and the phones' uses, for the staff), written after the
// sign-in has been answered, many in one transaction: a sign-in waits on no commit, nor on a
// database another process holds. Until one is written, this instance knows it, so the phone's
// download right after its sign-in passes. Uses wait for the next credentials or a few seconds,
// whichever comes first: a commit costs every reader of an SQLite file its page cache, which
// downloads that change nothing should not pay for.
class PhoneWriter {
public:
    using LogSink = std::function<void(std::string_view line)>;

    // A phone's use is written at most once every `use_resolution` seconds.
    PhoneWriter(PhoneStorage& storage, LogSink log, std::int64_t use_resolution);
    // Writes what is queued first.
    ~PhoneWriter();
    PhoneWriter(const PhoneWriter&) = delete;
    PhoneWriter& operator=(const PhoneWriter&) = delete;

    void issue(IssuedCredential credential);
    // Notes a phone's use, unless its use was noted less than the resolution before: until it is
    // written every lookup still finds the older one.
    void used(PhoneUse use);
    // Whether `hash` was issued here to that student and is still on its way to the database.
    bool pending(std::int64_t student_id, const std::string& hash);
    // Whether any credential issued here to that student is still on its way.
    bool issued_to(std::int64_t student_id);
    // How many batches have left the pending ones so far: a lookup that began before the count
    // moved may have missed a credential that issued_to() no longer knows.
    std::uint64_t batches_written();
    // For a lookup begun when batches_written() was `written_before`: whether a credential issued
    // here to that student is on its way or was written since, which the lookup may have missed.
    // Nullopt when the batches since are too many to tell: then only the database knows.
    std::optional<bool> issued_since(std::int64_t student_id, std::uint64_t written_before);
    // Returns once everything issued so far is written (or given up on).
    void flush();

private:
    void run();
    // Under the lock, once `batch` is written as batch m_batches_written.
    void remember_written(const std::vector<IssuedCredential>& batch);

    PhoneStorage& m_storage;
    LogSink m_log;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_written;
    std::vector<IssuedCredential> m_queue;
    std::vector<PhoneUse> m_uses;
    std::chrono::steady_clock::time_point m_uses_due; // when the first of m_uses is to be written
    std::int64_t m_use_resolution;
    static constexpr std::size_t kMostNoted = 1'000'000;
    std::unordered_map<std::int64_t, std::int64_t> m_noted; // phone -> the use last noted
    std::size_t m_flushing = 0; // callers of flush() waiting
    std::unordered_map<std::string, std::int64_t> m_pending; // hash -> student
    std::unordered_map<std::int64_t, std::size_t> m_pending_by_student;
    // The students whose credentials the last batches wrote, with the batch that last did, so a
    // sign-in whose lookup overlapped a batch needs no second read.
    static constexpr std::size_t kRecentBatches = 256;
    std::unordered_map<std::int64_t, std::uint64_t> m_written_in;
    std::deque<std::pair<std::uint64_t, std::vector<std::int64_t>>> m_recent;
    std::uint64_t m_forgotten_through = 0; // batches up to this one have left m_written_in
    bool m_writing = false;
    std::uint64_t m_batches_written = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tavrosk::school

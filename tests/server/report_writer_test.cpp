// Group commit: waiting uploads share one transaction and nobody hears "stored" before it commits.
#include "server/report_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tavrosk {
namespace {

// Records each transaction; the first one can be held open to let uploads pile up behind it.
class RecordingStorage : public Storage {
public:
    std::optional<Student> student_by_matricula(std::string_view) override { return std::nullopt; }
    std::optional<Student> student_by_email(std::string_view) override { return std::nullopt; }
    std::optional<Report> report(std::int64_t) override { return std::nullopt; }
    std::optional<Report> report_by_matricula(std::string_view) override { return std::nullopt; }
    std::optional<Report> report_by_email(std::string_view) override { return std::nullopt; }
    std::vector<Branch> branches() override { return {}; }
    StudentUpsertResult upsert_students(std::span<const StudentInput>) override { return {}; }
    void upsert_branches(std::span<const Branch>) override { }

    void store_reports(std::span<const StoredReport> reports) override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_hold; });
        for (const StoredReport& r : reports) {
            if (r.student_id == m_poisoned) {
                throw StorageError("refused");
            }
        }
        batches.emplace_back();
        for (const StoredReport& r : reports) {
            batches.back().push_back(r.student_id);
            committed.insert(r.student_id);
        }
    }

    void hold()
    {
        const std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    void wait_entered()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    bool was_committed(std::int64_t id)
    {
        const std::lock_guard lock(m_mutex);
        return committed.count(id) > 0;
    }
    void poison(std::int64_t id) { m_poisoned = id; }

    std::vector<std::vector<std::int64_t>> batches;
    std::set<std::int64_t> committed;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_entered = false;
    std::int64_t m_poisoned = -1;
};

TEST(ReportWriter, UploadsWaitingDuringACommitShareTheNextOne)
{
    RecordingStorage storage;
    ReportWriter writer(storage);
    storage.hold();
    std::atomic<int> stored_before_commit { 0 };
    std::atomic<int> refused { 0 };
    const auto upload = [&](std::int64_t id) {
        if (!writer.store(StoredReport { id, {} })) {
            ++refused;
        } else if (!storage.was_committed(id)) {
            ++stored_before_commit;
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(upload, 1);
    storage.wait_entered(); // the first transaction is now open and held
    for (std::int64_t id = 2; id <= 11; ++id) {
        threads.emplace_back(upload, id);
    }
    while (writer.queued() < 10) {
        std::this_thread::yield();
    }
    storage.release();
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(stored_before_commit, 0);
    ASSERT_EQ(storage.batches.size(), 2u);
    EXPECT_EQ(storage.batches[0], std::vector<std::int64_t> { 1 });
    EXPECT_EQ(storage.batches[1].size(), 10u);
}

TEST(ReportWriter, OneFailingReportDoesNotCostTheOthers)
{
    RecordingStorage storage;
    storage.poison(13);
    ReportWriter writer(storage);
    storage.hold();
    std::map<std::int64_t, bool> results;
    std::mutex results_mutex;
    std::vector<std::thread> threads;
    const auto upload = [&](std::int64_t id) {
        const bool ok = writer.store(StoredReport { id, {} });
        const std::lock_guard lock(results_mutex);
        results[id] = ok;
    };
    threads.emplace_back(upload, 10);
    storage.wait_entered();
    for (std::int64_t id : { 12, 13, 14 }) {
        threads.emplace_back(upload, id);
    }
    while (writer.queued() < 3) {
        std::this_thread::yield();
    }
    storage.release();
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(results[10]);
    EXPECT_TRUE(results[12]);
    EXPECT_FALSE(results[13]);
    EXPECT_TRUE(results[14]);
    EXPECT_EQ(storage.committed, (std::set<std::int64_t> { 10, 12, 14 }));
}

TEST(ReportWriter, RefusesReportsAfterShutDown)
{
    RecordingStorage storage;
    ReportWriter writer(storage);
    EXPECT_TRUE(writer.store(StoredReport { 1, {} }));
    writer.shut_down();
    EXPECT_FALSE(writer.store(StoredReport { 2, {} }));
    EXPECT_EQ(storage.committed, (std::set<std::int64_t> { 1 }));
}

} // namespace
} // namespace tavrosk

// Group commit: waiting uploads share one transaction and nobody hears "stored" before it commits.
#include "server/exchange/report_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tavrosk::school {
namespace {

// Records each transaction; the first one can be held open to let uploads pile up behind it.
class RecordingStorage : public ExchangeStorage {
public:
    std::optional<Student> student_by_matricula(std::string_view) override { return std::nullopt; }
    std::optional<Student> student_by_email(std::string_view) override { return std::nullopt; }
    std::optional<Report> report(std::int64_t) override { return std::nullopt; }
    std::optional<Report> report_by_matricula(std::string_view) override { return std::nullopt; }
    std::optional<Report> report_by_email(std::string_view) override { return std::nullopt; }
    std::vector<Branch> branches() override { return {}; }

    std::vector<std::int64_t> store_reports(std::span<const StoredReport> reports) override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        const bool holds_student = std::any_of(
            reports.begin(), reports.end(), [this](const StoredReport& r) { return r.student_id == m_held_student; });
        m_changed.wait(lock, [&] { return !m_hold && (!holds_student || m_held_student < 0); });
        ++calls;
        if (m_busy) {
            throw StorageBusy("database is locked");
        }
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
        return {};
    }

    void hold()
    {
        // To be called before the first upload, or that transaction may be over already.
        const std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    // Holds only the transactions that write this student.
    void hold_student(std::int64_t id)
    {
        const std::lock_guard lock(m_mutex);
        m_held_student = id;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        // Ends both kinds of hold, so a test need not remember which one it used.
        m_hold = false;
        m_held_student = -1;
        m_changed.notify_all();
    }
    void wait_entered()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    bool was_committed(std::int64_t id)
    {
        // The way to look while uploads still run; the public records below are for when they have
        // finished.
        const std::lock_guard lock(m_mutex);
        return committed.count(id) > 0;
    }
    // Takes no mutex, so it belongs before the first upload.
    void poison(std::int64_t id) { m_poisoned = id; }
    // Another process holds the database: every transaction gives up after its wait.
    void busy(bool busy)
    {
        const std::lock_guard lock(m_mutex);
        m_busy = busy;
    }

    std::vector<std::vector<std::int64_t>> batches;
    int calls = 0;
    std::set<std::int64_t> committed;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    // -1 stands for no student; the tests use positive ids.
    std::int64_t m_held_student = -1;
    bool m_entered = false;
    bool m_busy = false;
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
        // The commit is looked up right after store() says true; a writer that answered too soon
        // would be counted in stored_before_commit.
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
    // The upload in the open transaction is not in the queue, so ten means that uploads 2 to 11
    // all wait. Released sooner, they could spread over more than one further batch.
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
    // The threads race into the queue, so the order inside the batch is open and its size is
    // compared.
    EXPECT_EQ(storage.batches[1].size(), 10u);
}

TEST(ReportWriter, WithTwoLanesAHeldCommitHoldsBackOnlyTheStudentsOfItsLane)
{
    RecordingStorage storage;
    ReportWriter writer(storage, 256, 2);
    // hold() would stop the other lane as well and prove nothing.
    storage.hold_student(2);
    std::thread held([&] { EXPECT_TRUE(writer.store(StoredReport { 2, {} })); });
    // Student 2 has the one upload so far, so the transaction now open is that one.
    storage.wait_entered();
    // Odd students take the other lane: stored while the first lane's commit is held.
    std::vector<std::thread> others;
    for (const std::int64_t id : { 3, 5, 7 }) {
        others.emplace_back([&, id] { EXPECT_TRUE(writer.store(StoredReport { id, {} })); });
    }
    // A lane that wrongly waits would do so until the release further down, so the wait is bounded
    // and the test fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto others_committed
        = [&] { return storage.was_committed(3) && storage.was_committed(5) && storage.was_committed(7); };
    while (!others_committed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(others_committed()) << "the other lane waited for the held commit";
    // Another upload of the held lane waits for it: a student's uploads keep their order.
    std::thread waiting([&] { EXPECT_TRUE(writer.store(StoredReport { 4, {} })); });
    // The upload of 2 is in its transaction and no longer queued, so a queue of one is student 4.
    while (writer.queued() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // The storage holds nothing back for 4, since the hold names student 2; what keeps it waiting
    // is its place behind 2 in the writer.
    EXPECT_FALSE(storage.was_committed(4));
    storage.release();
    held.join();
    waiting.join();
    for (auto& thread : others) {
        thread.join();
    }
    EXPECT_TRUE(storage.was_committed(2));
    EXPECT_TRUE(storage.was_committed(4));
}

TEST(ReportWriter, OneFailingReportDoesNotCostTheOthers)
{
    RecordingStorage storage;
    // The batch of 12, 13 and 14 is refused as a whole because of 13. The writer has to try its
    // reports again apart for 12 and 14 to be stored.
    storage.poison(13);
    ReportWriter writer(storage);
    storage.hold();
    std::map<std::int64_t, bool> results;
    std::mutex results_mutex;
    std::vector<std::thread> threads;
    const auto upload = [&](std::int64_t id) {
        const bool ok = writer.store(StoredReport { id, {} });
        // Taken after store() has returned. Around the call it would let one upload in at a time,
        // and the queue below would never reach three.
        const std::lock_guard lock(results_mutex);
        results[id] = ok;
    };
    threads.emplace_back(upload, 10);
    storage.wait_entered();
    for (std::int64_t id : { 12, 13, 14 }) {
        threads.emplace_back(upload, id);
    }
    // All three must share the batch with the poisoned report, or 12 and 14 would succeed without
    // any retry.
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

// Uploads that came while a transaction waited for a database held elsewhere are refused with it,
// not each after a wait of its own (nor one by one, as a failed batch otherwise is).
TEST(ReportWriter, ABusyDatabaseRefusesTheUploadsQueuedBehindTheWaitAtOnce)
{
    RecordingStorage storage;
    ReportWriter writer(storage);
    storage.hold();
    std::mutex mutex;
    std::map<std::int64_t, bool> answers;
    const auto answered = [&](std::int64_t id, bool stored) {
        const std::lock_guard lock(mutex);
        answers[id] = stored;
    };
    std::thread first([&] { answered(1, writer.store(StoredReport { 1, {} })); });
    storage.wait_entered();
    for (std::int64_t id = 2; id <= 5; ++id) {
        writer.store_later(
            StoredReport { id, {} }, [&, id](StoreOutcome outcome) { answered(id, outcome == StoreOutcome::stored); });
    }
    std::thread waiting([&] { answered(6, writer.store(StoredReport { 6, {} })); });
    while (writer.queued() < 5) {
        std::this_thread::yield();
    }
    storage.busy(true);
    storage.release();
    first.join();
    waiting.join();
    // Those nobody waits for are answered on the writer's answering thread, maybe just after.
    for (int tries = 0; tries < 500; ++tries) {
        {
            const std::lock_guard lock(mutex);
            if (answers.size() == 6) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(storage.calls, 1) << "each waited for the database again";
        EXPECT_EQ(answers.size(), 6u);
        for (const auto& [id, stored] : answers) {
            EXPECT_FALSE(stored) << id;
        }
    }
    storage.busy(false);
    bool stored_later = false;
    writer.store_later(
        StoredReport { 7, {} }, [&](StoreOutcome outcome) { answered(7, outcome == StoreOutcome::stored); });
    EXPECT_TRUE(writer.store(StoredReport { 8, {} }));
    writer.shut_down();
    {
        const std::lock_guard lock(mutex);
        stored_later = answers[7];
    }
    EXPECT_TRUE(stored_later);
    bool after_shut_down = true;
    writer.store_later(
        StoredReport { 9, {} }, [&](StoreOutcome outcome) { after_shut_down = outcome == StoreOutcome::stored; });
    EXPECT_FALSE(after_shut_down);
}

// Uploads 1 to 1 + queued: the first holds the commit open, the others queue behind it. Each
// thread counts its upload in answered once the writer has given its answer.
struct QueuedUploads {
    RecordingStorage& storage;
    ReportWriter& writer;
    std::atomic<int> answered { 0 };
    std::atomic<int> stored { 0 };
    std::vector<std::thread> threads;

    // Returns with the commit still held and the queue full; the test calls release() when it is
    // ready. The threads keep a pointer to this object, so it must not be moved or copied.
    QueuedUploads(RecordingStorage& s, ReportWriter& w, std::int64_t queued)
        : storage(s)
        , writer(w)
    {
        storage.hold();
        threads.emplace_back(&QueuedUploads::upload, this, 1);
        // Upload 1 must be alone in the open transaction before the others start, or they could
        // join its batch.
        storage.wait_entered();
        for (std::int64_t id = 2; id <= queued + 1; ++id) {
            threads.emplace_back(&QueuedUploads::upload, this, id);
        }
        while (writer.queued() < static_cast<std::size_t>(queued)) {
            std::this_thread::yield();
        }
    }
    void upload(std::int64_t id)
    {
        if (writer.store(StoredReport { id, {} })) {
            ++stored;
        }
        // Comes after the count of stored uploads, so once all are answered `stored` is final as
        // well.
        ++answered;
    }
    // True when every upload was answered within a few seconds. A thread never answered stays
    // blocked for good, so it is let go rather than joined.
    bool all_answered()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (answered < static_cast<int>(threads.size()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Decided once for all threads: an answer that arrives during the loop cannot lead to some
        // being joined and others let go.
        const bool all = answered == static_cast<int>(threads.size());
        for (auto& thread : threads) {
            if (all) {
                thread.join();
            } else {
                thread.detach();
            }
        }
        return all;
    }
};

TEST(ReportWriter, ShutDownAnswersEveryQueuedUpload)
{
    RecordingStorage storage;
    auto writer = std::make_unique<ReportWriter>(storage);
    QueuedUploads uploads(storage, *writer, 10);
    // On a thread of its own: a shut-down that waits for the held commit would otherwise keep the
    // test from ever reaching the release.
    std::thread stopping([&writer] { writer->shut_down(); });
    // Let the shut-down begin while the commit is still held and ten uploads wait behind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    storage.release();
    const bool answered_all = uploads.all_answered();
    stopping.join();
    ASSERT_TRUE(answered_all) << uploads.answered << " of 11 uploads answered";
    // Answered is not enough: uploads accepted before the shut-down are to be stored, not refused.
    EXPECT_EQ(uploads.stored, 11);
    std::set<std::int64_t> all;
    for (std::int64_t id = 1; id <= 11; ++id) {
        all.insert(id);
    }
    EXPECT_EQ(storage.committed, all);
}

TEST(ReportWriter, NoBatchIsLargerThanTheCap)
{
    RecordingStorage storage;
    ReportWriter writer(storage, 4);
    QueuedUploads uploads(storage, writer, 10);
    storage.release();
    ASSERT_TRUE(uploads.all_answered());
    EXPECT_EQ(uploads.stored, 11);
    EXPECT_EQ(storage.committed.size(), 11u);
    // Upload 1 goes alone, and ten more at four a batch need at least three: 4, 4 and 2.
    ASSERT_GE(storage.batches.size(), 4u);
    EXPECT_EQ(storage.batches[1].size(), 4u) << "the queue fills the second batch up to the cap";
    for (const auto& batch : storage.batches) {
        EXPECT_LE(batch.size(), 4u);
    }
}

TEST(ReportWriter, RefusesReportsAfterShutDown)
{
    RecordingStorage storage;
    ReportWriter writer(storage);
    EXPECT_TRUE(writer.store(StoredReport { 1, {} }));
    writer.shut_down();
    // Must come back with false although nothing will commit it; the set below shows that it never
    // reached the storage.
    EXPECT_FALSE(writer.store(StoredReport { 2, {} }));
    EXPECT_EQ(storage.committed, (std::set<std::int64_t> { 1 }));
}

} // namespace
} // namespace tavrosk::school

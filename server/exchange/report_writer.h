#pragma once

#include "server/storage/exchange_storage.h"

#include <semaphore.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrosk::school {

// What became of an upload given to the writer.
enum class StoreOutcome : std::uint8_t {
    not_stored, // the database failed, or the writer is shut down
    stored,
    phone_ended, // its phone was ended by staff: left out
};

// The writer of uploaded reports. Uploads that arrive while a commit runs wait together and go
// into the next transaction (group commit), so many uploads share the cost of one commit; each
// caller is answered only after the transaction holding its report has committed.
// With several lanes, as many commits run at once, each on a thread of its own; a student's
// uploads always take the same lane, so they are stored in the order they came.
class ReportWriter {
public:
    explicit ReportWriter(ExchangeStorage& storage, std::size_t max_batch = 256, std::size_t lanes = 1);
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Blocks until the report is committed (true) or could not be stored (false).
    bool store(const StoredReport& report);
    // Without waiting: `done` is called with the outcome, on the writer's answering thread (or on
    // this one when the writer is shut down).
    void store_later(const StoredReport& report, std::function<void(StoreOutcome)> done);

    // Stores what is queued, then refuses further reports.
    void shut_down();

    // Reports waiting for a transaction (not counting those being committed).
    std::size_t queued();

private:
    struct Pending {
        const StoredReport* report = nullptr;
        StoreOutcome outcome = StoreOutcome::not_stored;
        // An upload nobody waits for: it owns its report, and `done` answers it.
        StoredReport own_report;
        std::function<void(StoreOutcome)> done;
        // Set by the writer before it wakes the batch: the upload's place in it.
        std::shared_ptr<std::vector<Pending*>> batch;
        std::size_t index = 0;
        // A POSIX semaphore may be destroyed as soon as its waiter returns, which the per-upload
        // wake-up needs (a condition variable could still be in use by the waking thread).
        sem_t woken;
    };

    // One commit at a time, of the uploads routed to it.
    struct Lane {
        std::condition_variable work;
        std::vector<Pending*> queue;
        std::thread thread;
    };

    // Queues the upload on its student's lane; false once shut down.
    bool enqueue(Pending& pending);
    void run(Lane& lane);
    void answer();
    // False when the database stayed locked by another process (nothing was stored).
    bool commit(const std::vector<Pending*>& batch);

    ExchangeStorage& m_storage;
    std::size_t m_max_batch;
    std::mutex m_mutex;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    // Uploads nobody waits for are answered on a thread of their own: the wake-ups of a batch's
    // answers (a system call each, on the callers' threads) then overlap the next commit instead
    // of delaying it.
    std::mutex m_answers_mutex;
    std::condition_variable m_answers_ready;
    std::vector<std::unique_ptr<Pending>> m_answers;
    bool m_lanes_done = false;
    std::thread m_answerer;
};

} // namespace tavrosk::school

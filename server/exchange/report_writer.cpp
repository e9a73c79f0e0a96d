/*
 * Stores uploaded reports in batches, on several lanes that each have a queue and a thread.
 * store() blocks its caller on a semaphore until its batch is settled, while store_later() hands
 * over a callback that a separate answering thread runs. Both go through enqueue(), then run()
 * takes a batch, commit() sets the outcomes, and run() passes them on. One mutex guards the lanes'
 * queues and m_stopping, another the finished answers. Shutting down stops the lanes first and the
 * answering thread last.
 */
#include "server/exchange/report_writer.h"

#include "server/exchange/batch_wake.h"

#include <algorithm>
#include <iostream>

namespace tavrosk::school {

ReportWriter::ReportWriter(ExchangeStorage& storage, std::size_t max_batch, std::size_t lanes)
    : m_storage(storage)
    , m_max_batch(std::max<std::size_t>(max_batch, 1))
{
    for (std::size_t i = 0; i < std::max<std::size_t>(lanes, 1); ++i) {
        m_lanes.push_back(std::make_unique<Lane>());
    }
    for (const auto& lane : m_lanes) {
        lane->thread = std::thread([this, &lane = *lane] { run(lane); });
    }
    m_answerer = std::thread([this] { answer(); });
}

ReportWriter::~ReportWriter() { shut_down(); }

void ReportWriter::shut_down()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    for (const auto& lane : m_lanes) {
        lane->work.notify_all();
    }
    // The lanes empty their queues before they end and may still add answers, so m_lanes_done is
    // set only after the last join. The joinable() tests let the destructor follow an earlier
    // shut_down().
    for (const auto& lane : m_lanes) {
        if (lane->thread.joinable()) {
            lane->thread.join();
        }
    }
    {
        const std::lock_guard lock(m_answers_mutex);
        m_lanes_done = true;
    }
    m_answers_ready.notify_all();
    if (m_answerer.joinable()) {
        m_answerer.join();
    }
}

void ReportWriter::answer()
{
    std::vector<std::unique_ptr<Pending>> answers;
    while (true) {
        {
            std::unique_lock lock(m_answers_mutex);
            m_answers_ready.wait(lock, [this] { return m_lanes_done || !m_answers.empty(); });
            if (m_answers.empty()) {
                return; // every lane has stopped and everything is answered
            }
            answers.swap(m_answers);
        }
        // The callbacks run without the lock, so lanes can add answers meanwhile. A slow callback
        // holds up the other callbacks, but no commit.
        for (const auto& pending : answers) {
            pending->done(pending->outcome);
        }
        answers.clear();
    }
}

std::size_t ReportWriter::queued()
{
    const std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const auto& lane : m_lanes) {
        count += lane->queue.size();
    }
    // Reports a lane has already taken into a batch are not counted.
    return count;
}

bool ReportWriter::enqueue(Pending& pending)
{
    // A student's reports share a lane and so are taken in the order they were queued: with 4
    // lanes, student 10 goes to lane 2. The unsigned cast keeps the index valid for a negative id
    // too.
    Lane& lane = *m_lanes[static_cast<std::uint64_t>(pending.report->student_id) % m_lanes.size()];
    {
        const std::lock_guard lock(m_mutex);
        // Checked under the mutex that run() holds when it decides to end, so nothing joins a
        // queue whose lane has gone. On false the caller still owns `pending`.
        if (m_stopping) {
            return false;
        }
        lane.queue.push_back(&pending);
    }
    lane.work.notify_one();
    return true;
}

void ReportWriter::store_later(const StoredReport& report, std::function<void(StoreOutcome)> done)
{
    auto pending = std::make_unique<Pending>();
    // The report is copied because the caller's may be gone before the lane reads it. `done` must
    // not be empty: run() takes a Pending without one for a blocked store().
    pending->own_report = report;
    pending->report = &pending->own_report;
    pending->done = std::move(done);
    if (!enqueue(*pending)) {
        return pending->done(StoreOutcome::not_stored);
    }
    // The answering thread may have deleted the object by now; release() only lets go of the
    // pointer and does not touch it.
    pending.release(); // the writer answers and deletes it
}

bool ReportWriter::store(const StoredReport& report)
{
    Pending pending;
    pending.report = &report;
    sem_init(&pending.woken, 0, 0);
    if (!enqueue(pending)) {
        sem_destroy(&pending.woken);
        return false;
    }
    wait_woken(pending.woken);
    // In a batch of 5, member 0 wakes 1 and 2, and member 1 wakes 3 and 4. Leaving this out would
    // block the later members for good. They live on their callers' stacks, which stay put until
    // they are woken.
    wake_next_of_batch(*pending.batch, pending.index);
    const bool stored = pending.outcome == StoreOutcome::stored;
    pending.batch.reset();
    sem_destroy(&pending.woken);
    return stored;
}

void ReportWriter::run(Lane& lane)
{
    while (true) {
        auto batch = std::make_shared<std::vector<Pending*>>();
        {
            std::unique_lock lock(m_mutex);
            lane.work.wait(lock, [&] { return m_stopping || !lane.queue.empty(); });
            if (lane.queue.empty()) {
                return; // stopping, and everything queued has been answered
            }
            // Reports arriving during a commit make up the next batch. With 70 queued and a limit
            // of 32, the batches are 32, 32 and 6.
            const std::size_t take = std::min(lane.queue.size(), m_max_batch);
            batch->assign(lane.queue.begin(), lane.queue.begin() + static_cast<std::ptrdiff_t>(take));
            lane.queue.erase(lane.queue.begin(), lane.queue.begin() + static_cast<std::ptrdiff_t>(take));
        }
        if (!commit(*batch)) {
            // The database is held by another process, and these uploads came while the batch
            // waited for it: they are refused now rather than each waiting as long again.
            const std::lock_guard lock(m_mutex);
            batch->insert(batch->end(), lane.queue.begin(), lane.queue.end());
            lane.queue.clear();
        }
        // Uploads nobody waits for are answered here; the waiting ones wake each other.
        const auto waiting = std::partition(batch->begin(), batch->end(), [](const Pending* p) { return !p->done; });
        if (waiting != batch->end()) {
            {
                const std::lock_guard lock(m_answers_mutex);
                // Takes back the ownership that store_later() released; from here the answering
                // thread may delete these at any time.
                for (auto it = waiting; it != batch->end(); ++it) {
                    m_answers.emplace_back(*it);
                }
            }
            m_answers_ready.notify_one();
        }
        batch->erase(waiting, batch->end());
        // Every member gets its index and batch before the first is woken, since a woken member
        // goes straight on to wake others. The shared pointer keeps the list alive until the last
        // of them has read it.
        for (std::size_t i = 0; i < batch->size(); ++i) {
            (*batch)[i]->index = i;
            (*batch)[i]->batch = batch;
        }
        if (!batch->empty()) {
            sem_post(&batch->front()->woken);
        }
    }
}

namespace {

// Stored, unless its phone is among those the storage found ended.
StoreOutcome outcome_of(const StoredReport& report, const std::vector<std::int64_t>& ended)
{
    // A report with phone 0 is never matched against the ended phones.
    const bool left_out = report.phone != 0 && std::find(ended.begin(), ended.end(), report.phone) != ended.end();
    return left_out ? StoreOutcome::phone_ended : StoreOutcome::stored;
}

} // namespace

// False only when the whole batch met a busy database, which makes run() refuse the lane's queue
// as well. Reports that fail keep the outcome they came with.
bool ReportWriter::commit(const std::vector<Pending*>& batch)
{
    std::vector<StoredReport> reports;
    reports.reserve(batch.size());
    for (const Pending* pending : batch) {
        reports.push_back(*pending->report);
    }
    try {
        const std::vector<std::int64_t> ended = m_storage.store_reports(reports);
        for (Pending* pending : batch) {
            pending->outcome = outcome_of(*pending->report, ended);
        }
        return true;
    } catch (const StorageBusy& error) {
        std::cerr << batch.size() << " report(s) not stored: " << error.what() << '\n';
        return false; // one by one, each would wait as long again
    } catch (const StorageError& error) {
        // Storing a lone report again would only repeat the call that just failed.
        if (batch.size() == 1) {
            std::cerr << "report not stored: " << error.what() << '\n';
            return true;
        }
    }
    // One bad report must not cost the others theirs: store them one by one.
    for (Pending* pending : batch) {
        try {
            pending->outcome = outcome_of(*pending->report, m_storage.store_reports({ pending->report, 1 }));
        } catch (const StorageError& error) {
            std::cerr << "report not stored: " << error.what() << '\n';
        }
    }
    return true;
}

} // namespace tavrosk::school

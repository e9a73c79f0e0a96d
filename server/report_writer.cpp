#include "server/report_writer.h"

#include <algorithm>
#include <iostream>

namespace tavrosk {

ReportWriter::ReportWriter(Storage& storage, std::size_t max_batch)
    : m_storage(storage)
    , m_max_batch(std::max<std::size_t>(max_batch, 1))
    , m_thread([this] { run(); })
{
}

ReportWriter::~ReportWriter() { shut_down(); }

void ReportWriter::shut_down()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::size_t ReportWriter::queued()
{
    const std::lock_guard lock(m_mutex);
    return m_queue.size();
}

bool ReportWriter::store(const StoredReport& report)
{
    Pending pending;
    pending.report = &report;
    sem_init(&pending.woken, 0, 0);
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) {
            sem_destroy(&pending.woken);
            return false;
        }
        m_queue.push_back(&pending);
    }
    m_work.notify_one();
    while (sem_wait(&pending.woken) != 0) {
        // interrupted by a signal: keep waiting
    }
    // Waking a thread is costly next to a commit, so the writer wakes only the first upload of a
    // batch and every woken one wakes two more: the wake-ups spread over the waiting threads.
    const std::vector<Pending*>& batch = *pending.batch;
    for (std::size_t child = 2 * pending.index + 1; child <= 2 * pending.index + 2 && child < batch.size(); ++child) {
        sem_post(&batch[child]->woken);
    }
    const bool stored = pending.stored;
    pending.batch.reset();
    sem_destroy(&pending.woken);
    return stored;
}

void ReportWriter::run()
{
    while (true) {
        auto batch = std::make_shared<std::vector<Pending*>>();
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                return; // stopping, and everything queued has been answered
            }
            const std::size_t take = std::min(m_queue.size(), m_max_batch);
            batch->assign(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(take));
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(take));
        }
        commit(*batch);
        for (std::size_t i = 0; i < batch->size(); ++i) {
            (*batch)[i]->index = i;
            (*batch)[i]->batch = batch;
        }
        sem_post(&batch->front()->woken);
    }
}

void ReportWriter::commit(const std::vector<Pending*>& batch)
{
    std::vector<StoredReport> reports;
    reports.reserve(batch.size());
    for (const Pending* pending : batch) {
        reports.push_back(*pending->report);
    }
    try {
        m_storage.store_reports(reports);
        for (Pending* pending : batch) {
            pending->stored = true;
        }
        return;
    } catch (const StorageError& error) {
        if (batch.size() == 1) {
            std::cerr << "report not stored: " << error.what() << '\n';
            return;
        }
    }
    // One bad report must not cost the others theirs: store them one by one.
    for (Pending* pending : batch) {
        try {
            m_storage.store_reports({ pending->report, 1 });
            pending->stored = true;
        } catch (const StorageError& error) {
            std::cerr << "report not stored: " << error.what() << '\n';
        }
    }
}

} // namespace tavrosk

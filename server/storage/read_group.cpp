#include "server/storage/read_group.h"

#include "server/exchange/batch_wake.h"

#include <algorithm>
#include <exception>

namespace tavrosk::school {

ReadGroup::ReadGroup(Fetch fetch, std::size_t max_keys, std::size_t max_queries)
    : m_fetch(std::move(fetch))
    , m_max_keys(std::max<std::size_t>(max_keys, 1))
    , m_max_queries(std::max<std::size_t>(max_queries, 1))
{
}

std::optional<SqlRow> ReadGroup::find(std::string_view key)
{
    Waiter self;
    self.key = key;
    sem_init(&self.woken, 0, 0);
    // Once queued, `self` belongs to whoever wakes it: its fields may be read again only after
    // the wake-up.
    bool leads = leads_or_queues(self);
    if (!leads) {
        wait_woken(self.woken);
        leads = self.leads;
    }
    if (leads) {
        lead(self);
    } else {
        wake_next_of_batch(*self.batch, self.index);
    }
    self.batch.reset();
    sem_destroy(&self.woken);
    if (self.error) {
        throw StorageError(*self.error);
    }
    return std::move(self.row);
}

bool ReadGroup::leads_or_queues(Waiter& waiter)
{
    const std::lock_guard lock(m_mutex);
    if (m_running < m_max_queries) {
        ++m_running;
        return true;
    }
    m_queue.push_back(&waiter);
    return false;
}

std::size_t ReadGroup::queued()
{
    const std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void ReadGroup::find_later(std::string key, Found found, Run run)
{
    auto waiter = std::make_unique<Waiter>();
    waiter->own_key = std::move(key);
    waiter->key = waiter->own_key;
    waiter->found = std::move(found);
    waiter->run = std::move(run);
    Waiter* self = waiter.release(); // answered and deleted by whoever runs its query
    if (leads_or_queues(*self)) {
        self->run([this, self] { lead(*self); });
    }
}

void ReadGroup::lead(Waiter& self)
{
    // A blocking caller leads only its own query and hands the next to a pool's thread, so its
    // own answer is not held up; a pool's thread goes on while lookups nobody blocks on come.
    const bool blocking = !self.found;
    Waiter* next = lead_one(self);
    while (next) {
        if (blocking) {
            Waiter* pooled = next;
            return pooled->run([this, pooled] { lead(*pooled); });
        }
        next = lead_one(*next);
    }
}

// Runs one query for `self` and the keys queued before it, with one of the places held.
ReadGroup::Waiter* ReadGroup::lead_one(Waiter& self)
{
    auto batch = std::make_shared<std::vector<Waiter*>>();
    batch->push_back(&self);
    {
        const std::lock_guard lock(m_mutex);
        const std::size_t take = std::min(m_queue.size(), m_max_keys - 1);
        batch->insert(batch->end(), m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(take));
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(take));
    }
    std::vector<std::string_view> keys;
    keys.reserve(batch->size());
    for (const Waiter* waiter : *batch) {
        keys.push_back(waiter->key);
    }
    std::vector<std::optional<SqlRow>> rows;
    std::optional<std::string> error;
    try {
        rows = m_fetch(keys);
        if (rows.size() != keys.size()) {
            error = "lookup answered " + std::to_string(rows.size()) + " rows for " + std::to_string(keys.size())
                + " keys";
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    for (std::size_t i = 0; i < batch->size(); ++i) {
        Waiter& waiter = *(*batch)[i];
        if (error) {
            waiter.error = error;
        } else {
            waiter.row = std::move(rows[i]);
        }
        waiter.leads = false;
    }
    // Lookups nobody blocks on are answered here; the blocking ones wake each other, the first
    // of them (`self`, when it blocks) already awake.
    const auto later = std::stable_partition(batch->begin(), batch->end(), [](const Waiter* w) { return !w->found; });
    std::vector<Waiter*> answered(later, batch->end());
    batch->erase(later, batch->end());
    for (std::size_t i = 0; i < batch->size(); ++i) {
        (*batch)[i]->index = i;
        (*batch)[i]->batch = batch;
    }
    // The place goes to the longest waiter before anyone is woken, so the next query overlaps the
    // wake-ups of this one.
    Waiter* next = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (m_queue.empty()) {
            --m_running;
        } else {
            next = m_queue.front();
            m_queue.pop_front();
            next->leads = true;
        }
    }
    Waiter* next_here = nullptr;
    if (next && next->found) {
        next_here = next;
    } else if (next) {
        sem_post(&next->woken);
    }
    if (!batch->empty()) {
        if (batch->front() == &self) {
            wake_next_of_batch(*batch, 0);
        } else {
            sem_post(&batch->front()->woken);
        }
    }
    for (Waiter* waiter : answered) {
        const std::unique_ptr<Waiter> owned(waiter == &self ? nullptr : waiter);
        waiter->found(std::move(waiter->row), waiter->error ? &*waiter->error : nullptr);
    }
    if (self.found) {
        // `self` is answered above and was not deleted there: it ran this query.
        delete &self;
    }
    return next_here;
}

} // namespace tavrosk::school

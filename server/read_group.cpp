#include "server/read_group.h"

#include "server/batch_wake.h"

#include <algorithm>
#include <exception>

namespace tavrosk {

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
    bool leads = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_running < m_max_queries) {
            ++m_running;
            leads = true;
        } else {
            m_queue.push_back(&self);
        }
    }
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

std::size_t ReadGroup::queued()
{
    const std::lock_guard lock(m_mutex);
    return m_queue.size();
}

// Runs one query for `self` and the keys queued before it, with one of the places held.
void ReadGroup::lead(Waiter& self)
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
        waiter.index = i;
        waiter.batch = batch;
        waiter.leads = false;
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
    if (next) {
        sem_post(&next->woken);
    }
    wake_next_of_batch(*batch, 0);
}

} // namespace tavrosk

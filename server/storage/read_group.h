#pragma once

#include "server/storage/sql_storage.h"

#include <semaphore.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk::school {

// Lookups of one kind that arrive together share one query. On a database across the network a
// round trip costs far more than the rows it brings: one query for many keys lets a few pooled
// connections serve many clients. No thread of its own: the first caller that finds a free place
// runs the query for itself and for whoever queued meanwhile, then hands the place on.
class ReadGroup {
public:
    // One row or none for each key, in the keys' order. May throw.
    using Fetch = std::function<std::vector<std::optional<SqlRow>>(const std::vector<std::string_view>& keys)>;

    // At most max_keys keys a query and max_queries queries at once.
    ReadGroup(Fetch fetch, std::size_t max_keys, std::size_t max_queries);
    ReadGroup(const ReadGroup&) = delete;
    ReadGroup& operator=(const ReadGroup&) = delete;

    // Blocks until the query holding the key has run. Throws StorageError when it failed.
    std::optional<SqlRow> find(std::string_view key);

    // The row, or the failure's text (row empty), on a thread that ran the query.
    using Found = std::function<void(std::optional<SqlRow> row, const std::string* error)>;
    // Runs a job on a thread that may wait on the database.
    using Run = std::function<void(std::function<void()> job)>;
    // Without blocking: a query this lookup leads runs through `run`, never on the caller's
    // thread (an event loop, say); else whoever runs the query that takes the key answers it.
    void find_later(std::string key, Found found, Run run);

    // Lookups waiting for a query (not counting those in a running one).
    std::size_t queued();

private:
    struct Waiter {
        std::string_view key;
        std::optional<SqlRow> row;
        std::optional<std::string> error;
        // Set instead of an answer: the waiter runs the next query.
        bool leads = false;
        std::shared_ptr<std::vector<Waiter*>> batch;
        std::size_t index = 0;
        sem_t woken;
        // A lookup nobody blocks on: it owns its key, `found` answers it, and `run` starts a
        // query it is to lead.
        std::string own_key;
        Found found;
        Run run;
    };

    // Takes a free place (true: the waiter runs the next query) or queues the waiter.
    bool leads_or_queues(Waiter& waiter);
    // Runs queries from `self`'s on, while the place goes to lookups nobody blocks on.
    void lead(Waiter& self);
    // One query for `self` and the keys queued before it; returns the next lookup to lead on this
    // thread, if any.
    Waiter* lead_one(Waiter& self);

    Fetch m_fetch;
    std::size_t m_max_keys;
    std::size_t m_max_queries;
    std::mutex m_mutex;
    std::deque<Waiter*> m_queue;
    std::size_t m_running = 0;
};

} // namespace tavrosk::school

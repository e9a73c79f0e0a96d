#pragma once

#include "server/storage/sql_storage.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrosk::school {

class PostgresConnection;

// PostgreSQL through a small pool of reading connections shared by all threads, and a pool of
// writing ones, one for each report write that may run at once; any number of service instances
// may use the same database.
class PostgresStorage : public SqlStorage {
public:
    explicit PostgresStorage(const std::string& url, std::size_t readers = 8, std::size_t writers = 3);
    ~PostgresStorage() override;

    std::size_t parallel_writes() const override { return m_writers.all.size(); }
    void limit_write_wait(std::chrono::milliseconds wait) override;

protected:
    ConnectionLease reader() override;
    ConnectionLease writer() override;

private:
    struct Pool {
        std::mutex mutex;
        std::condition_variable available;
        std::vector<std::unique_ptr<PostgresConnection>> all;
        std::vector<PostgresConnection*> idle;
    };

    static void fill(Pool& pool, const std::string& url, std::size_t size);
    static ConnectionLease acquire(Pool& pool);

    Pool m_readers;
    // Writers have connections of their own: queued behind every reader of the pool, each group
    // commit waited for a free connection while its uploads waited for it.
    Pool m_writers;
};

// Runs SQL on a connection of its own (for setting up and removing test schemas).
void run_postgres_script(const std::string& url, const std::string& sql);

} // namespace tavrosk::school

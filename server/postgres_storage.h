#pragma once

#include "server/sql_storage.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrosk {

class PostgresConnection;

// PostgreSQL through a small pool of reading connections shared by all threads, and one
// connection for writes; any number of service instances may use the same database.
class PostgresStorage : public SqlStorage {
public:
    explicit PostgresStorage(const std::string& url, std::size_t pool_size = 8);
    ~PostgresStorage() override;

protected:
    ConnectionLease reader() override;
    ConnectionLease writer() override;

private:
    ConnectionLease acquire();

    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<PostgresConnection>> m_all;
    std::vector<PostgresConnection*> m_idle;
    // The writer has a connection of its own: queued behind every reader of the pool, each group
    // commit waited for a free connection while its uploads waited for it.
    std::unique_ptr<PostgresConnection> m_write_connection;
    std::mutex m_write_mutex;
};

// Runs SQL on a connection of its own (for setting up and removing test schemas).
void run_postgres_script(const std::string& url, const std::string& sql);

} // namespace tavrosk

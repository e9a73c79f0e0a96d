#pragma once

#include "server/sql_storage.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrosk {

class SqliteConnection;

// SQLite in WAL mode: readers never wait for the writer. Each thread reads through its own
// connection (no lock on the read path); all writes go through one connection behind a mutex, and
// other processes (the admin commands) take turns through SQLite's busy timeout.
class SqliteStorage : public SqlStorage {
public:
    explicit SqliteStorage(const std::string& path);
    ~SqliteStorage() override;

protected:
    ConnectionLease reader() override;
    ConnectionLease writer() override;

private:
    std::string m_path;
    std::uint64_t m_instance; // tells this storage's per-thread connections from an older one's
    std::mutex m_writer_mutex;
    std::unique_ptr<SqliteConnection> m_writer;
    std::mutex m_readers_mutex;
    std::vector<std::unique_ptr<SqliteConnection>> m_readers;
};

} // namespace tavrosk

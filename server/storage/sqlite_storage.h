#pragma once

#include "server/storage/sql_storage.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrosk::school {

class SqliteConnection;

// SQLite in WAL mode: readers never wait for the writer. Each thread reads through its own
// connection (no lock on the read path); all writes go through one connection behind a mutex, and
// other processes (the admin commands) take turns through SQLite's busy timeout.
//
// The open connections keep a deleted or replaced file alive: commits to it would succeed and be
// lost at the next start. So the files' identity (device and inode) is checked after each commit
// and by problem(); once it differs, every write fails until the service starts again.
class SqliteStorage : public SqlStorage {
public:
    explicit SqliteStorage(const std::string& path);
    ~SqliteStorage() override;

    // In WAL mode a reader never waits for the writer, and reads are in-process: handing them to
    // another thread cost about a third of the download rate, for no wait it could spare.
    bool reads_may_wait() const override { return false; }
    void limit_write_wait(std::chrono::milliseconds wait) override;
    std::string problem() override;

protected:
    ConnectionLease reader() override;
    ConnectionLease writer() override;
    void check_written() override;

private:
    struct FileIdentity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    // The database file, its -wal and its -shm, as they are now at their paths.
    std::array<FileIdentity, 3> identify() const;
    // Empty while the files are those opened; else what became of them, noted (and logged) once.
    std::string verify_files();

    std::string m_path;
    std::array<FileIdentity, 3> m_identity;
    std::atomic<bool> m_lost { false };
    std::mutex m_lost_mutex;
    std::string m_lost_reason;
    std::atomic<std::int64_t> m_next_check_ns { 0 };
    std::uint64_t m_instance; // tells this storage's per-thread connections from an older one's
    std::mutex m_writer_mutex;
    std::unique_ptr<SqliteConnection> m_writer;
    std::mutex m_readers_mutex;
    std::vector<std::unique_ptr<SqliteConnection>> m_readers;
};

} // namespace tavrosk::school

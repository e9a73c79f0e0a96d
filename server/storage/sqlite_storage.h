#pragma once

#include "server/storage/sql_storage.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace tavrosk::school {

class SqliteConnection;

// SQLite in WAL mode: readers never wait for the writer. Each thread reads through its own
// connection (no lock on the read path); all writes go through one connection behind a mutex, and
// other processes (the admin commands) take turns through SQLite's busy timeout.
//
// The open connections keep a deleted or replaced file alive: commits to it would succeed and be
// lost at the next start. So the files' identity (device and inode) is checked after each commit
// and by problem(); once it differs, every write fails until the service starts again.
//
// Commits go to the -wal; copying it back into the file (a checkpoint, with its fdatasync) runs on
// a thread of its own, so a commit never waits for one.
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

    // SQLite's hook after each commit of the writer: asks the checkpointer when the -wal has grown.
    static int after_commit(void* self, sqlite3* db, const char* schema, int wal_pages);
    void checkpoint_when_asked();
    // SQLite's own default is to copy back at 1,000 pages.
    static constexpr int kWalPagesToCopy = 1000;
    static constexpr int kWalPagesBehind = 20 * kWalPagesToCopy;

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
    std::unique_ptr<SqliteConnection> m_checkpointer_connection;
    std::mutex m_checkpoint_mutex;
    std::condition_variable m_checkpoint_wanted;
    bool m_checkpoint_asked = false;
    bool m_stopping = false;
    std::atomic<bool> m_checkpoint_failed { false };
    std::thread m_checkpointer;
};

} // namespace tavrosk::school

#include "server/storage/sqlite_storage.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <unordered_map>

namespace tavrosk::school {

class SqliteConnection : public SqlConnection {
public:
    SqliteConnection(const std::string& path, bool read_only)
    {
        // Only the writer creates the file: a reader opening a database that is gone must fail,
        // not serve (and leave behind) an empty one.
        const int flags = SQLITE_OPEN_READWRITE | (read_only ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw StorageError("cannot open " + path + ": " + message);
        }
        // SQLite falls back to reading a file it may not write. Refused before anything reads
        // it: the first read creates the -wal and -shm files, with the file's own permissions,
        // which would then fail the next start too.
        if (!read_only && sqlite3_db_readonly(m_db, "main") == 1) {
            sqlite3_close(m_db);
            throw StorageError("cannot write the database " + path
                + ": the file (or its file system) is read-only; give the service write access to it and to "
                  "its folder");
        }
        // Waits out the admin commands' short transactions instead of failing at once.
        set_busy_timeout(std::chrono::seconds(10));
        execute_script("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;");
        if (read_only) {
            execute_script("PRAGMA query_only = ON;");
        }
    }
    sqlite3* handle() const { return m_db; }

    void set_busy_timeout(std::chrono::milliseconds wait)
    {
        sqlite3_busy_timeout(m_db, static_cast<int>(wait.count()));
    }

    ~SqliteConnection() override
    {
        for (auto& [sql, p] : m_statements) {
            sqlite3_finalize(p.statement);
        }
        sqlite3_close(m_db);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void execute_script(const std::string& sql) override
    {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            fail(rc, message);
        }
    }

    std::vector<SqlRow> query(const std::string& sql, std::initializer_list<SqlParam> params) override
    {
        return run(sql, params.begin(), params.size());
    }
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlParam>& params) override
    {
        return run(sql, params.data(), params.size());
    }

    void begin_write() override
    {
        // IMMEDIATE takes the write lock up front, so a transaction never fails half way on a
        // lock held by another process.
        execute_script("BEGIN IMMEDIATE");
    }

private:
    [[noreturn]] static void fail(int rc, const std::string& message)
    {
        if ((rc & 0xff) == SQLITE_BUSY) {
            throw StorageBusy("sqlite: " + message);
        }
        throw StorageError("sqlite: " + message);
    }

    struct Prepared {
        sqlite3_stmt* statement = nullptr;
        int parameters = 0;
    };

    // "$N" becomes SQLite's "?N", whose number is its index: named parameters cost the parser a
    // search of all the earlier names each, which for a batch of thousands is most of its work.
    static std::string numbered_parameters(const std::string& sql)
    {
        std::string out = sql;
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            if (out[i] == '\'') {
                i = out.find('\'', i + 1); // no placeholder inside a literal
                if (i == std::string::npos) {
                    break;
                }
            } else if (out[i] == '$' && out[i + 1] >= '0' && out[i + 1] <= '9') {
                out[i] = '?';
            }
        }
        return out;
    }

    Prepared& prepared(const std::string& sql)
    {
        const auto it = m_statements.find(sql);
        if (it != m_statements.end()) {
            return it->second;
        }
        Prepared p;
        const std::string numbered = numbered_parameters(sql);
        if (sqlite3_prepare_v3(m_db, numbered.c_str(), static_cast<int>(numbered.size()), SQLITE_PREPARE_PERSISTENT,
                &p.statement, nullptr)
            != SQLITE_OK) {
            throw StorageError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
        }
        // The highest ?N: run() checks that every number up to it is given.
        p.parameters = sqlite3_bind_parameter_count(p.statement);
        return m_statements.emplace(sql, std::move(p)).first->second;
    }

    std::vector<SqlRow> run(const std::string& sql, const SqlParam* params, std::size_t count)
    {
        const Prepared& p = prepared(sql);
        sqlite3_stmt* statement = p.statement;
        if (count != static_cast<std::size_t>(p.parameters)) {
            throw StorageError("sqlite: wrong number of parameters");
        }
        // Resetting at once ends the statement's read snapshot, so the next query sees the latest
        // commit of the writer.
        struct Reset {
            sqlite3_stmt* s;
            ~Reset()
            {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset { statement };
        for (std::size_t i = 0; i < count; ++i) {
            const int index = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            if (const auto* integer = std::get_if<std::int64_t>(&params[i])) {
                rc = sqlite3_bind_int64(statement, index, *integer);
            } else if (const auto* text = std::get_if<std::string_view>(&params[i])) {
                rc = sqlite3_bind_text(
                    statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_null(statement, index);
            }
            if (rc != SQLITE_OK) {
                throw StorageError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
            }
        }
        std::vector<SqlRow> rows;
        const int columns = sqlite3_column_count(statement);
        while (true) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) {
                break;
            }
            if (rc != SQLITE_ROW) {
                fail(rc, sqlite3_errmsg(m_db));
            }
            SqlRow row;
            row.cells.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
                    // Converted here: SQLite's own conversion allocates, and its allocator takes a
                    // process-wide lock.
                    row.cells.emplace_back(std::to_string(sqlite3_column_int64(statement, c)));
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                if (text) {
                    row.cells.emplace_back(
                        std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
                } else {
                    row.cells.emplace_back(std::nullopt);
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, Prepared> m_statements;
};

namespace {

std::atomic<std::uint64_t> g_next_instance { 1 };

// SQLite keeps memory statistics behind one process-wide mutex by default, which serialises every
// allocation of every connection; the service never reads them. Must run before SQLite starts.
void configure_sqlite_once()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

SqliteStorage::SqliteStorage(const std::string& path)
    : SqlStorage(Dialect { "INTEGER PRIMARY KEY", "SELECT COUNT(*) FROM pragma_table_info($1) WHERE name = $2", false,
        "", "PRAGMA user_version",
        [](std::int64_t version) { return "PRAGMA user_version = " + std::to_string(version); } })
    , m_path(path)
    , m_instance(g_next_instance++)
{
    configure_sqlite_once();
    m_writer = std::make_unique<SqliteConnection>(m_path, false);
    // WAL is a property of the file: set once, kept by every later connection and process.
    const auto mode = m_writer->query("PRAGMA journal_mode = WAL", {});
    if (mode.empty() || mode.front().text(0) != "wal") {
        throw StorageError("sqlite: cannot switch " + m_path + " to WAL mode");
    }
    // A -wal that grew while the checkpointer fell behind is cut back when it starts over; one of
    // the usual size (up to where the writer copies back itself) is written over in place, as
    // cutting it back and growing it again cost the first commit of every round milliseconds.
    const std::int64_t page = m_writer->query("PRAGMA page_size", {}).front().integer(0);
    const std::int64_t wal_frame = page + 24;
    m_writer->execute_script("PRAGMA journal_size_limit = " + std::to_string(2 * kWalPagesBehind * wal_frame));
    m_writer->begin_write();
    try {
        create_schema(*m_writer);
        m_writer->execute_script("COMMIT");
    } catch (...) {
        m_writer->execute_script("ROLLBACK");
        throw;
    }
    // The -wal and -shm files exist from the first commit until the last connection closes.
    m_identity = identify();
    m_checkpointer_connection = std::make_unique<SqliteConnection>(m_path, false);
    sqlite3_wal_autocheckpoint(m_writer->handle(), 0);
    sqlite3_wal_hook(m_writer->handle(), &SqliteStorage::after_commit, this);
    m_checkpointer = std::thread([this] { checkpoint_when_asked(); });
}

SqliteStorage::~SqliteStorage()
{
    {
        const std::lock_guard lock(m_checkpoint_mutex);
        m_stopping = true;
    }
    m_checkpoint_wanted.notify_one();
    m_checkpointer.join();
}

int SqliteStorage::after_commit(void* self, sqlite3* db, const char* /*schema*/, int wal_pages)
{
    auto& storage = *static_cast<SqliteStorage*>(self);
    if (wal_pages >= kWalPagesBehind) {
        // The checkpointer has fallen far behind (or fails): the writer copies back itself, as
        // SQLite would, so the -wal stays bounded.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (wal_pages >= kWalPagesToCopy) {
        {
            const std::lock_guard lock(storage.m_checkpoint_mutex);
            if (storage.m_checkpoint_asked) {
                return SQLITE_OK;
            }
            storage.m_checkpoint_asked = true;
        }
        storage.m_checkpoint_wanted.notify_one();
    }
    return SQLITE_OK;
}

void SqliteStorage::checkpoint_when_asked()
{
    std::unique_lock lock(m_checkpoint_mutex);
    while (true) {
        m_checkpoint_wanted.wait(lock, [this] { return m_stopping || m_checkpoint_asked; });
        if (m_stopping) {
            return;
        }
        lock.unlock();
        // PASSIVE never waits for the writer or the readers: it copies what it can, and the writer
        // starts the -wal over once all of it is back in the file.
        const int rc = sqlite3_wal_checkpoint_v2(
            m_checkpointer_connection->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && !m_checkpoint_failed.exchange(true)) {
            std::cerr << "sqlite: copying the -wal back into " << m_path
                      << " failed: " << sqlite3_errmsg(m_checkpointer_connection->handle()) << '\n';
        }
        lock.lock();
        m_checkpoint_asked = false;
    }
}

void SqliteStorage::limit_write_wait(std::chrono::milliseconds wait)
{
    const std::lock_guard lock(m_writer_mutex);
    m_writer->set_busy_timeout(wait);
}

std::array<SqliteStorage::FileIdentity, 3> SqliteStorage::identify() const
{
    std::array<FileIdentity, 3> identity;
    const std::string paths[] = { m_path, m_path + "-wal", m_path + "-shm" };
    for (std::size_t i = 0; i < identity.size(); ++i) {
        struct stat info { };
        if (::stat(paths[i].c_str(), &info) == 0) {
            identity[i] = { true, info.st_dev, info.st_ino };
        }
    }
    return identity;
}

std::string SqliteStorage::verify_files()
{
    if (!m_lost) {
        const auto now = identify();
        if (now == m_identity) {
            return {};
        }
        const char* what = !now[0].exists ? "was deleted"
            : now[0] != m_identity[0]     ? "was replaced by another file"
                                          : "has lost its -wal or -shm file";
        const std::lock_guard lock(m_lost_mutex);
        if (!m_lost) {
            m_lost_reason = "the database " + m_path + " " + what
                + " while in use: reports are no longer stored; restore the file and restart the service";
            std::cerr << m_lost_reason << '\n';
            m_lost = true;
        }
    }
    const std::lock_guard lock(m_lost_mutex);
    return m_lost_reason;
}

void SqliteStorage::check_written()
{
    if (const std::string reason = verify_files(); !reason.empty()) {
        throw StorageError(reason);
    }
}

std::string SqliteStorage::problem()
{
    // Health checks may come thousands of times a second: the files are looked at every 100 ms.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    std::int64_t next = m_next_check_ns;
    if (!m_lost && (now_ns < next || !m_next_check_ns.compare_exchange_strong(next, now_ns + 100'000'000))) {
        return {};
    }
    return verify_files();
}

ConnectionLease SqliteStorage::reader()
{
    // Per thread and per storage instance; the storage owns the connections and closes them.
    thread_local std::unordered_map<std::uint64_t, SqliteConnection*> t_readers;
    const auto it = t_readers.find(m_instance);
    if (it != t_readers.end()) {
        return ConnectionLease(*it->second, nullptr);
    }
    std::unique_ptr<SqliteConnection> connection;
    try {
        connection = std::make_unique<SqliteConnection>(m_path, true);
    } catch (const StorageError&) {
        check_written(); // names a deleted file as such
        throw;
    }
    // A file put in the place of the service's own is not read as if it were.
    check_written();
    SqliteConnection* raw = connection.get();
    {
        const std::lock_guard lock(m_readers_mutex);
        m_readers.push_back(std::move(connection));
    }
    t_readers.emplace(m_instance, raw);
    return ConnectionLease(*raw, nullptr);
}

ConnectionLease SqliteStorage::writer()
{
    if (m_lost) {
        check_written();
    }
    m_writer_mutex.lock();
    return ConnectionLease(*m_writer, [this] { m_writer_mutex.unlock(); });
}

} // namespace tavrosk::school

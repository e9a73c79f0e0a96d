/*
 * Runs the storage's SQL on PostgreSQL through libpq, with one pool of connections for reads and
 * one for writes. A caller leases an idle connection; its SQL is prepared once per connection, run
 * with bound parameters and answered as text cells, and the end of the lease puts the connection
 * back and wakes a waiter. A failed command becomes a StorageError, or StorageBusy when a lock
 * wait ran out. The mutex of a pool is not held while a leased connection works, so the lease is
 * what gives a thread sole use of it.
 */
#include "server/storage/postgres_storage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace tavrosk::school {

class PostgresConnection : public SqlConnection {
public:
    explicit PostgresConnection(const std::string& url)
        : m_conn(PQconnectdb(url.c_str()))
    {
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            // The message names host and reason, never the password.
            const std::string message = m_conn ? PQerrorMessage(m_conn) : "out of memory";
            // The destructor does not run when a constructor throws, so the handle is freed here,
            // after its message was copied.
            PQfinish(m_conn);
            throw StorageError("postgresql: cannot connect: " + message);
        }
        // Drops server notices, such as those of CREATE TABLE IF NOT EXISTS for a table already
        // there, which libpq would print to stderr.
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
    }
    ~PostgresConnection() override { PQfinish(m_conn); }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    void execute_script(const std::string& sql) override
    {
        PGresult* result = PQexec(m_conn, sql.c_str());
        check(result);
        PQclear(result);
    }

    std::vector<SqlRow> query(const std::string& sql, std::initializer_list<SqlParam> params) override
    {
        return run(sql, params.begin(), params.size());
    }
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlParam>& params) override
    {
        return run(sql, params.data(), params.size());
    }

    void begin_write() override { execute_script("BEGIN"); }

    // A connection the server dropped is opened again before its next use; its prepared
    // statements and session settings are gone with it.
    void recover()
    {
        // PQstatus() tells what libpq has already noticed and sends nothing, so a drop shows only
        // once a command has failed on it. If the reset fails too, the status stays bad and the
        // next call tries again.
        if (PQstatus(m_conn) != CONNECTION_OK) {
            PQreset(m_conn);
            m_statements.clear();
            if (PQstatus(m_conn) == CONNECTION_OK && !m_session.empty()) {
                execute_script(m_session);
            }
        }
    }

    // Settings of the session, kept across reconnections.
    void set_session(const std::string& sql)
    {
        m_session = sql;
        execute_script(sql);
    }

private:
    // On failure this frees the result and throws; on success the caller still owns it. The
    // message and the SQLSTATE are read first because they point into the result.
    void check(PGresult* result)
    {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn);
            const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
            // This is also the state the server reports when lock_timeout, set by
            // limit_write_wait(), runs out.
            const bool busy = state && std::string_view(state) == "55P03"; // lock_not_available
            PQclear(result);
            recover();
            if (busy) {
                throw StorageBusy("postgresql: " + message);
            }
            throw StorageError("postgresql: " + message);
        }
    }

    // Names count up with the map: the first SQL text becomes s0, the second s1. An entry is added
    // only after the server accepted the statement, so a failed prepare leaves its name free. The
    // reference survives later insertions, but not the clear() in recover().
    const std::string& statement_name(const std::string& sql)
    {
        const auto it = m_statements.find(sql);
        if (it != m_statements.end()) {
            return it->second;
        }
        // Built in two steps: GCC 12 warns falsely on "s" + to_string(...) at -O3.
        std::string name = std::to_string(m_statements.size());
        name.insert(name.begin(), 's');
        PGresult* result = PQprepare(m_conn, name.c_str(), sql.c_str(), 0, nullptr);
        check(result);
        PQclear(result);
        return m_statements.emplace(sql, std::move(name)).first->second;
    }

    std::vector<SqlRow> run(const std::string& sql, const SqlParam* params, std::size_t count)
    {
        const std::string& name = statement_name(sql);
        // libpq takes NUL-terminated text; the callers' text is checked to hold no NUL.
        std::vector<std::string> texts(count);
        // A parameter that is neither integer nor text keeps its nullptr, which libpq sends as SQL
        // NULL. Both vectors get their full size up front, since a growing `texts` could move
        // strings that `values` points into.
        std::vector<const char*> values(count, nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            if (const auto* integer = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*integer);
                values[i] = texts[i].c_str();
            } else if (const auto* text = std::get_if<std::string_view>(&params[i])) {
                if (text->find('\0') != std::string_view::npos) {
                    throw StorageError("postgresql: text holds a NUL character");
                }
                texts[i] = std::string(*text);
                values[i] = texts[i].c_str();
            }
        }
        PGresult* result
            = PQexecPrepared(m_conn, name.c_str(), static_cast<int>(count), values.data(), nullptr, nullptr, 0);
        check(result);
        std::vector<SqlRow> rows;
        const int row_count = PQntuples(result);
        const int columns = PQnfields(result);
        rows.reserve(static_cast<std::size_t>(row_count));
        for (int r = 0; r < row_count; ++r) {
            SqlRow row;
            row.cells.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                // PQgetvalue() gives an empty string for NULL as well, so only this test keeps the
                // two apart.
                if (PQgetisnull(result, r, c)) {
                    row.cells.emplace_back(std::nullopt);
                } else {
                    row.cells.emplace_back(
                        std::string(PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        PQclear(result);
        return rows;
    }

    PGconn* m_conn;
    std::unordered_map<std::string, std::string> m_statements;
    std::string m_session;
};

// With 8 readers the last argument is 8 / 4 = 2; below 4 readers the division gives 0 and is
// raised to 1.
PostgresStorage::PostgresStorage(const std::string& url, std::size_t readers, std::size_t writers)
    // Two grouped queries of each of the four lookups at once fill the pool and no more, so a
    // lookup never waits for a connection while another kind holds them all.
    : SqlStorage(Dialect { "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY",
                     "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                     "AND table_name = $1 AND column_name = $2",
                     true, "CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)",
                     "SELECT version FROM schema_version",
                     [](std::int64_t version) {
                         return "DELETE FROM schema_version; INSERT INTO schema_version (version) VALUES ("
                             + std::to_string(version) + ")";
                     },
                     "SELECT pg_advisory_xact_lock(7290002)" },
        std::max<std::size_t>(readers / 4, 1))
{
    fill(m_readers, url, readers);
    fill(m_writers, url, writers);
    PostgresConnection& first = *m_writers.all.front();
    // Several service instances may start at once: the lock makes their schema set-up take turns.
    first.execute_script("SELECT pg_advisory_lock(7290001)");
    // The advisory lock belongs to the session, not the transaction, so neither COMMIT nor
    // ROLLBACK releases it and both paths unlock it themselves.
    try {
        first.begin_write();
        create_schema(first);
        first.execute_script("COMMIT");
    } catch (...) {
        first.execute_script("ROLLBACK");
        first.execute_script("SELECT pg_advisory_unlock(7290001)");
        throw;
    }
    first.execute_script("SELECT pg_advisory_unlock(7290001)");
}

// Defined here because destroying the pools needs the complete PostgresConnection, which the
// header only declares.
PostgresStorage::~PostgresStorage() = default;

void PostgresStorage::fill(Pool& pool, const std::string& url, std::size_t size)
{
    // At least one connection is opened even for size 0, so the constructor can rely on front().
    for (std::size_t i = 0; i < std::max<std::size_t>(size, 1); ++i) {
        pool.all.push_back(std::make_unique<PostgresConnection>(url));
        pool.idle.push_back(pool.all.back().get());
    }
}

ConnectionLease PostgresStorage::acquire(Pool& pool)
{
    std::unique_lock lock(pool.mutex);
    pool.available.wait(lock, [&pool] { return !pool.idle.empty(); });
    PostgresConnection* connection = pool.idle.back();
    pool.idle.pop_back();
    lock.unlock();
    // Reconnecting can take long, so it happens after the mutex is released and other threads can
    // go on leasing.
    connection->recover();
    // The callback keeps a reference to the pool, so a lease must end before the storage is
    // destroyed.
    return ConnectionLease(*connection, [&pool, connection] {
        {
            const std::lock_guard guard(pool.mutex);
            pool.idle.push_back(connection);
        }
        pool.available.notify_one();
    });
}

// Zero would switch lock_timeout off, so the wait is at least 1 ms. It waits for all writers to be
// idle and holds the mutex while setting them, so the calling thread must not hold a writer lease
// itself.
void PostgresStorage::limit_write_wait(std::chrono::milliseconds wait)
{
    // A row lock held by another session (an import updating the students) ends the wait.
    const std::string sql = "SET lock_timeout = " + std::to_string(std::max<long long>(wait.count(), 1));
    std::unique_lock lock(m_writers.mutex);
    m_writers.available.wait(lock, [this] { return m_writers.idle.size() == m_writers.all.size(); });
    for (const auto& connection : m_writers.all) {
        connection->set_session(sql);
    }
}

ConnectionLease PostgresStorage::reader() { return acquire(m_readers); }

ConnectionLease PostgresStorage::writer() { return acquire(m_writers); }

void run_postgres_script(const std::string& url, const std::string& sql)
{
    PostgresConnection connection(url);
    connection.execute_script(sql);
}

} // namespace tavrosk::school

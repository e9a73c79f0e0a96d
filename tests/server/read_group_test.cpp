// Lookups grouped into shared queries: every caller gets its own row, errors reach everyone in the
// failed query, and the limits hold.
#include "server/read_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrosk::test {
namespace {

SqlRow row_of(std::string_view key)
{
    SqlRow row;
    row.cells.emplace_back("row of " + std::string(key));
    return row;
}

// A fetch that answers "row of KEY" for every key but those starting with "missing", records the
// keys of each query and holds the first `held` queries until released. The faults apply to the
// queries after those.
class FakeDatabase {
public:
    explicit FakeDatabase(std::size_t held = 1)
        : m_held(held)
    {
    }

    std::vector<std::optional<SqlRow>> fetch(const std::vector<std::string_view>& keys)
    {
        const int running = ++m_running;
        int seen = m_most_running.load();
        while (running > seen && !m_most_running.compare_exchange_weak(seen, running)) { }
        bool held = false;
        {
            std::unique_lock lock(m_mutex);
            m_queries.emplace_back(keys.begin(), keys.end());
            held = m_queries.size() <= m_held;
            if (held) {
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
            }
        }
        --m_running;
        if (!held && fail_next.exchange(false)) {
            throw StorageError("postgresql: server closed the connection");
        }
        std::vector<std::optional<SqlRow>> rows;
        for (const std::string_view key : keys) {
            rows.push_back(key.starts_with("missing") ? std::nullopt : std::optional(row_of(key)));
        }
        if (!held && short_answer.exchange(false)) {
            rows.pop_back();
        }
        return rows;
    }

    void wait_for_held_queries()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queries.size() >= m_held; });
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<std::vector<std::string>> queries()
    {
        const std::lock_guard lock(m_mutex);
        return m_queries;
    }
    int most_running() const { return m_most_running; }

    std::atomic<bool> fail_next { false };
    std::atomic<bool> short_answer { false };

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_held;
    bool m_released = false;
    std::vector<std::vector<std::string>> m_queries;
    std::atomic<int> m_running { 0 };
    std::atomic<int> m_most_running { 0 };
};

ReadGroup::Fetch fetch_from(FakeDatabase& database)
{
    return [&database](const std::vector<std::string_view>& keys) { return database.fetch(keys); };
}

// Starts a lookup for each held query and, once they are held, one lookup a thread for each key;
// finish() releases the held queries once every other lookup has queued or been answered.
struct QueuedLookups {
    QueuedLookups(ReadGroup& group, FakeDatabase& database, const std::vector<std::string>& keys, std::size_t held = 1)
        : group(group)
        , firsts(held)
        , results(keys.size())
        , errors(keys.size())
    {
        for (std::size_t i = 0; i < held; ++i) {
            threads.emplace_back([&, i] { firsts[i] = group.find("first-" + std::to_string(i)); });
        }
        database.wait_for_held_queries();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            threads.emplace_back([&, i] {
                try {
                    results[i] = group.find(keys[i]);
                } catch (const StorageError& error) {
                    errors[i] = error.what();
                }
                ++done;
            });
        }
    }
    // Whether every lookup got to wait in the queue (else some ran beside the held queries).
    bool finish(FakeDatabase& database)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (group.queued() + done < results.size() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool all_queued = group.queued() == results.size();
        database.release();
        for (auto& thread : threads) {
            thread.join();
        }
        return all_queued;
    }

    ReadGroup& group;
    std::atomic<std::size_t> done { 0 };
    std::vector<std::optional<SqlRow>> firsts;
    std::vector<std::optional<SqlRow>> results;
    std::vector<std::string> errors;
    std::vector<std::thread> threads;
};

TEST(ReadGroup, LookupsThatArriveDuringAQueryShareTheNextOneAndEachGetsItsOwnRow)
{
    FakeDatabase database;
    ReadGroup group(fetch_from(database), 64, 1);
    const std::vector<std::string> keys { "ana", "bruno", "missing-1", "carla", "ana" };
    QueuedLookups lookups(group, database, keys);
    EXPECT_TRUE(lookups.finish(database));

    const auto queries = database.queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0], std::vector<std::string> { "first-0" });
    EXPECT_EQ(queries[1].size(), keys.size());
    ASSERT_TRUE(lookups.firsts[0]);
    EXPECT_EQ(lookups.firsts[0]->text(0), "row of first-0");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(lookups.errors[i], "") << keys[i];
        if (keys[i].starts_with("missing")) {
            EXPECT_FALSE(lookups.results[i]) << keys[i];
        } else {
            ASSERT_TRUE(lookups.results[i]) << keys[i];
            EXPECT_EQ(lookups.results[i]->text(0), "row of " + keys[i]);
        }
    }
}

TEST(ReadGroup, KeysAndQueriesStayWithinTheirLimits)
{
    // Two places, both held: every further lookup waits, and the queue drains four keys a query.
    FakeDatabase database(2);
    ReadGroup group(fetch_from(database), 4, 2);
    std::vector<std::string> keys;
    for (int i = 0; i < 30; ++i) {
        keys.push_back("student-" + std::to_string(i));
    }
    QueuedLookups lookups(group, database, keys, 2);
    EXPECT_TRUE(lookups.finish(database)) << "lookups ran beside the two held queries";

    const auto queries = database.queries();
    std::size_t answered = 0;
    for (const auto& query : queries) {
        EXPECT_LE(query.size(), 4u);
        answered += query.size();
    }
    EXPECT_EQ(answered, keys.size() + 2);
    EXPECT_LE(database.most_running(), 2);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(lookups.results[i]) << keys[i];
        EXPECT_EQ(lookups.results[i]->text(0), "row of " + keys[i]);
    }
}

TEST(ReadGroup, AFailedQueryFailsEveryLookupInItAndTheNextQueryRuns)
{
    const struct {
        const char* name;
        std::atomic<bool> FakeDatabase::*fault;
        const char* error;
    } faults[] = {
        { "database error", &FakeDatabase::fail_next, "postgresql: server closed the connection" },
        { "a row short", &FakeDatabase::short_answer, "lookup answered 2 rows for 3 keys" },
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        FakeDatabase database;
        ReadGroup group(fetch_from(database), 64, 1);
        const std::vector<std::string> keys { "ana", "bruno", "carla" };
        QueuedLookups lookups(group, database, keys);
        // The held first query answers well; the shared one after it fails.
        (database.*fault.fault) = true;
        EXPECT_TRUE(lookups.finish(database));
        ASSERT_EQ(database.queries().size(), 2u);
        ASSERT_EQ(database.queries()[1].size(), 3u);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_FALSE(lookups.results[i]);
            EXPECT_EQ(lookups.errors[i], fault.error);
        }
        const auto later = group.find("davi");
        ASSERT_TRUE(later);
        EXPECT_EQ(later->text(0), "row of davi");
    }
}

TEST(ReadGroup, ThreadsLookingUpAtOnceAllGetTheirOwnRows)
{
    // Hand-overs of the running places and wake-ups at full speed: a waiter woken twice, or
    // before its answer is in, shows as a wrong or missing row.
    ReadGroup group(
        [](const std::vector<std::string_view>& keys) {
            std::vector<std::optional<SqlRow>> rows;
            for (const std::string_view key : keys) {
                rows.emplace_back(row_of(key));
            }
            return rows;
        },
        8, 2);
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string key = std::to_string(t) + "/" + std::to_string(i);
                const auto row = group.find(key);
                if (!row || row->text(0) != "row of " + key) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace tavrosk::test

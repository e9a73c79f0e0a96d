// Lookups grouped into shared queries: every caller gets its own row, errors reach everyone in the
// failed query, and the limits hold.
#include "server/storage/read_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

// The one cell names its key, so a row handed to the wrong lookup shows in its text.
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

    // Called from several threads at once. The mutex covers the record of queries and the hold;
    // rows are built outside it, so queries can overlap.
    std::vector<std::optional<SqlRow>> fetch(const std::vector<std::string_view>& keys)
    {
        const int running = ++m_running;
        int seen = m_most_running.load();
        // Raises the maximum without a lock. A failed exchange reloads `seen`: with 2 running and
        // 1 seen, another thread storing 2 first makes `seen` 2 and ends the loop.
        while (running > seen && !m_most_running.compare_exchange_weak(seen, running)) { }
        bool held = false;
        {
            std::unique_lock lock(m_mutex);
            m_queries.emplace_back(keys.begin(), keys.end());
            // Counted after this query was added, so with m_held at 2 the first and second query
            // are held and the third passes. The flag stays true after the release, which keeps
            // the faults off these queries.
            held = m_queries.size() <= m_held;
            if (held) {
                // Tells wait_for_held_queries that one more query is in. Both directions share one
                // condition variable, hence notify_all.
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
            }
        }
        // Before the faults, so that a query that throws is also counted out.
        --m_running;
        // The exchange takes the fault away as it is used, so it hits one query and the next one
        // answers well. Testing `held` first keeps a held query from using it up.
        if (!held && fail_next.exchange(false)) {
            throw StorageError("postgresql: server closed the connection");
        }
        std::vector<std::optional<SqlRow>> rows;
        for (const std::string_view key : keys) {
            // A missing key gets an empty entry and is not skipped: rows are matched to keys by
            // position.
            rows.push_back(key.starts_with("missing") ? std::nullopt : std::optional(row_of(key)));
        }
        if (!held && short_answer.exchange(false)) {
            // One row too few for the keys asked: three keys get two rows.
            rows.pop_back();
        }
        return rows;
    }

    void wait_for_held_queries()
    {
        std::unique_lock lock(m_mutex);
        // Returns once m_held queries have been recorded, so the caller must have started lookups
        // that lead to that many, or it waits for good.
        m_changed.wait(lock, [this] { return m_queries.size() >= m_held; });
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        // Never set back: one release lets all the held queries go.
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<std::vector<std::string>> queries()
    {
        // Gives a copy, which the test can read while further queries are being recorded.
        const std::lock_guard lock(m_mutex);
        return m_queries;
    }
    int most_running() const { return m_most_running; }

    // Switches a test sets from its own thread while fetches run on others, hence atomic.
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
    // Holds the database by reference, so the database has to outlive the group that fetches from
    // it.
    return [&database](const std::vector<std::string_view>& keys) { return database.fetch(keys); };
}

// The pool a lookup that does not block starts its query on: a thread for each job, joined at the
// end.
class Pool {
public:
    // A std::thread destroyed while still joinable ends the process, so leaving a test early must
    // join too.
    ~Pool() { join(); }
    ReadGroup::Run run()
    {
        // The job gets a new thread, so the caller does not wait for it. The function holds a
        // pointer to this pool, which must still exist when it is called.
        return [this](std::function<void()> job) {
            const std::lock_guard lock(m_mutex);
            m_threads.emplace_back(std::move(job));
        };
    }
    void join()
    {
        while (true) {
            std::thread thread;
            {
                // The thread is taken out under the mutex but joined without it; a job that starts
                // another one through run() could not finish otherwise. The loop then finds that
                // new thread as well.
                const std::lock_guard lock(m_mutex);
                if (m_threads.empty()) {
                    return;
                }
                thread = std::move(m_threads.back());
                m_threads.pop_back();
            }
            thread.join();
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

// The answer a lookup that does not block gets, once it comes.
struct LaterAnswer {
    std::atomic<bool> answered { false };
    std::optional<SqlRow> row;
    std::string error;
    ReadGroup::Found found()
    {
        // Captures this, so the object must stay at its address until the answer has come.
        return [this](std::optional<SqlRow> found_row, const std::string* found_error) {
            row = std::move(found_row);
            error = found_error ? *found_error : "";
            // Set last: whoever reads true can then read the row and the error without a lock.
            answered = true;
        };
    }
};

// Starts a lookup for each held query and, once they are held, one lookup a thread for each key;
// finish() releases the held queries once every other lookup has queued or been answered.
struct QueuedLookups {
    // Results and errors get their full size before any thread starts, so each thread writes an
    // element of its own and nothing moves. The threads refer to `keys`, which must live until
    // finish() has joined them.
    QueuedLookups(ReadGroup& group, FakeDatabase& database, const std::vector<std::string>& keys, std::size_t held = 1)
        : group(group)
        , firsts(held)
        , results(keys.size())
        , errors(keys.size())
    {
        for (std::size_t i = 0; i < held; ++i) {
            // No catch here: the faults pass the held queries by.
            threads.emplace_back([&, i] { firsts[i] = group.find("first-" + std::to_string(i)); });
        }
        // The later lookups must find the running places taken; started sooner, one of them could
        // lead a query of its own.
        database.wait_for_held_queries();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            threads.emplace_back([&, i] {
                try {
                    results[i] = group.find(keys[i]);
                } catch (const StorageError& error) {
                    // The result stays empty, so a failure and a missing row differ by the error
                    // text.
                    errors[i] = error.what();
                }
                // Counted after a failure too, so finish() does not wait for a lookup that is
                // already over.
                ++done;
            });
        }
    }
    // Whether every lookup got to wait in the queue (else some ran beside the held queries).
    bool finish(FakeDatabase& database)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Each lookup is either still queued or done, so the sum reaches the number of keys once
        // all have arrived. The deadline turns a lookup that does neither into a failed
        // expectation.
        while (group.queued() + done < results.size() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Has to be read before the release, which lets the queue drain.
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
    // "ana" is there twice on purpose: both lookups must get the row.
    const std::vector<std::string> keys { "ana", "bruno", "missing-1", "carla", "ana" };
    QueuedLookups lookups(group, database, keys);
    EXPECT_TRUE(lookups.finish(database));

    const auto queries = database.queries();
    // The held query and one more for all five lookups. Its size of five also shows that the
    // repeated key is asked for twice and not merged.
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
    // At most four keys in a query and two queries at a time. Thirty waiting lookups thus need
    // eight queries or more.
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
    // 30 keys and the two held ones make 32: a smaller sum means a lookup that reached no query, a
    // larger one a key asked for again.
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
        // A pointer to the member to switch on, so both faults run through the same steps.
        std::atomic<bool> FakeDatabase::*fault;
        // The second text comes from three keys and the one row that fetch takes away.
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
        // The fault is set while the first query is held and the three lookups wait, so the shared
        // query is the one that meets it.
        EXPECT_TRUE(lookups.finish(database));
        ASSERT_EQ(database.queries().size(), 2u);
        ASSERT_EQ(database.queries()[1].size(), 3u);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_FALSE(lookups.results[i]);
            EXPECT_EQ(lookups.errors[i], fault.error);
        }
        // The fault is used up, so this lookup must answer. With one running place, it also shows
        // that the failed query gave its place back.
        const auto later = group.find("davi");
        ASSERT_TRUE(later);
        EXPECT_EQ(later->text(0), "row of davi");
    }
}

} // namespace
} // namespace tavrosk::test

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

TEST(ReadGroup, LookupsThatDoNotBlockShareQueriesWithBlockingOnesAndRunNoneOnTheCallersThread)
{
    const struct {
        const char* name;
        bool fails;
    } cases[] = { { "answered", false }, { "the shared query fails", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDatabase database;
        Pool pool;
        ReadGroup group(fetch_from(database), 64, 1);
        // The first lookup leads, on the pool: the caller is back while its query is held.
        LaterAnswer first;
        std::atomic<bool> returned { false };
        // A thread of its own, since a find_later that ran the query itself would sit in the hold;
        // the test can then notice and report it.
        std::thread asker([&] {
            group.find_later("first-0", first.found(), pool.run());
            returned = true;
        });
        database.wait_for_held_queries();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!returned && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!returned) {
            ADD_FAILURE() << "the lookup ran its query on the caller's thread";
            // The asker is blocked inside the held query, so the release must come before the
            // join.
            database.release();
            asker.join();
            return;
        }
        asker.join();
        EXPECT_FALSE(first.answered);
        // Behind it, lookups that do not block and blocking ones, alternately.
        const std::vector<std::string> keys { "ana", "bruno", "missing-1", "carla", "davi", "missing-2" };
        // Made at full size and never grown: the callbacks keep pointers to these elements.
        std::vector<LaterAnswer> later(keys.size());
        std::vector<std::optional<SqlRow>> blocked(keys.size());
        std::vector<std::string> blocked_errors(keys.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i % 2 == 0) {
                group.find_later(keys[i], later[i].found(), pool.run());
            } else {
                threads.emplace_back([&, i] {
                    try {
                        blocked[i] = group.find(keys[i]);
                    } catch (const StorageError& error) {
                        blocked_errors[i] = error.what();
                    }
                });
            }
            // Each lookup must be in the queue before the next starts. That fixes the order, which
            // the comparison of the second query with `keys` depends on.
            while (group.queued() < i + 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Set before the release, so the shared query cannot start without it. The held query
        // skips the fault, and the first lookup is answered well in both cases.
        database.fail_next = c.fails;
        database.release();
        for (auto& thread : threads) {
            thread.join();
        }
        // Callbacks may run on pool threads; after this join their answers are complete and can be
        // read.
        pool.join();

        ASSERT_TRUE(first.answered);
        ASSERT_TRUE(first.row);
        EXPECT_EQ(first.row->text(0), "row of first-0");
        const auto queries = database.queries();
        ASSERT_EQ(queries.size(), 2u) << "the queued lookups did not share one query";
        EXPECT_EQ(queries[1], keys);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(keys[i]);
            const bool blocks = i % 2 == 1;
            EXPECT_TRUE(blocks || later[i].answered);
            const auto& row = blocks ? blocked[i] : later[i].row;
            const std::string& error = blocks ? blocked_errors[i] : later[i].error;
            // Checked before the missing keys: when the query fails, those lookups get the error
            // as well.
            if (c.fails) {
                EXPECT_EQ(error, "postgresql: server closed the connection");
                EXPECT_FALSE(row);
            } else if (keys[i].starts_with("missing")) {
                EXPECT_EQ(error, "");
                EXPECT_FALSE(row);
            } else {
                EXPECT_EQ(error, "");
                ASSERT_TRUE(row);
                EXPECT_EQ(row->text(0), "row of " + keys[i]);
            }
        }
    }
}

TEST(ReadGroup, ThreadsLookingUpAtOnceAllGetTheirOwnRows)
{
    // Hand-overs of the running places and wake-ups at full speed: a waiter woken twice, or
    // before its answer is in, or a lookup answered twice or never, shows as a wrong or missing
    // row. Blocking lookups alone, then mixed with ones that do not block.
    for (const bool mixed : { false, true }) {
        SCOPED_TRACE(mixed ? "mixed" : "blocking");
        // Small limits against 32 threads: two queries of eight keys serve sixteen lookups at a
        // time, so with all threads asking, others have to queue.
        ReadGroup group(
            [](const std::vector<std::string_view>& keys) {
                std::vector<std::optional<SqlRow>> rows;
                for (const std::string_view key : keys) {
                    rows.emplace_back(row_of(key));
                }
                return rows;
            },
            8, 2);
        Pool pool;
        constexpr int kThreads = 32;
        constexpr int kEach = 2000;
        std::atomic<int> wrong { 0 };
        std::atomic<int> answered { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const std::string key = std::to_string(t) + "/" + std::to_string(i);
                    // The key is copied because the callback can run after this turn of the loop
                    // has ended; the counters are shared by reference.
                    const auto check = [&, key](const std::optional<SqlRow>& row, const std::string* error) {
                        // Adds 1 for an error, an empty row or another key's row, in that order,
                        // so text() is not called without a row. Counting the answer comes after,
                        // so a full count includes the verdicts.
                        wrong += error || !row || row->text(0) != "row of " + key;
                        ++answered;
                    };
                    // In the mixed run the sixteen odd threads do not block and the sixteen even
                    // ones do.
                    if (mixed && t % 2 == 1) {
                        group.find_later(key, check, pool.run());
                    } else {
                        check(group.find(key), nullptr);
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // Joining the askers is not enough: find_later returns before its answer comes, so some
        // may still be on their way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answered < kThreads * kEach && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Needed here and not left to the destructor: the counters are declared after the pool and
        // would be gone before it joined its threads.
        pool.join();
        // 32 times 2000 is 64000 answers for each run; a lookup answered twice pushes the count
        // above that, a lost one leaves it below.
        EXPECT_EQ(answered, kThreads * kEach);
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace tavrosk::test

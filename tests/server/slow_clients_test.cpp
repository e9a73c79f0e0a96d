// Clients that are slow or idle on purpose: they must not cost the others their answers.
#include "raw_http.h"
#include "server_test_support.h"

#include "server/admin/demo_seed.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

using namespace std::chrono_literals;

// Keeps connections busy, silent or waiting against a real server on loopback, and checks that
// other clients still get prompt answers and that the server closes a connection once its time is
// up. The fixture seeds a SQLite database, and each test then calls start() with its own timeouts,
// which has to come before anything uses m_server. The last test puts a wrapper between server and
// storage that holds a report write back until told otherwise, so the waiting upload does not
// depend on timing.
constexpr std::size_t kTricklers = 500;

class SlowClientsTest : public ::testing::Test {
protected:
    // With 500 tricklers this asks for 1200 descriptors, which leaves 200 for everything else the
    // process opens. A skip here returns before m_storage is set, and the test body then does not
    // run.
    void SetUp() override
    {
        // Each trickling connection is two descriptors here: ours and the service's.
        if (raise_open_file_limit() < 2 * kTricklers + 200) {
            GTEST_SKIP() << "this process may not open enough files for " << kTricklers << " connections";
        }
        m_storage = m_db.open();
        seed_demo(*m_storage);
    }

    void start(std::chrono::milliseconds request_timeout, std::chrono::milliseconds idle_timeout)
    {
        ServerSettings settings;
        settings.request_timeout = request_timeout;
        settings.idle_timeout = idle_timeout;
        m_server = std::make_unique<RunningServer>(*m_storage, settings);
    }

    // Members are destroyed in reverse order: the server stops first, then the storage it was
    // given goes, then the database file beneath both.
    TestDatabase m_db { "sqlite" };
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<RunningServer> m_server;
};

TEST_F(SlowClientsTest, HealthChecksAndUploadsAreAnsweredWhile500ConnectionsTrickle)
{
    start(30s, 30s); // longer than the test: the tricklers stay for all of it
    Trickler tricklers(m_server->port(), kTricklers, 1s);
    // With fewer connections the timings below would describe a lighter load than the test's name
    // promises.
    ASSERT_EQ(tricklers.opened(), kTricklers);
    const ProbeResult seen = probe_service(m_server->port(), 4s, 100ms);
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
    EXPECT_GE(seen.health_checks, 20);
    EXPECT_GE(seen.uploads, 20);
    // Each round is a connect, a health check and an upload on loopback: a round that waits on
    // the tricklers shows here.
    EXPECT_LT(seen.slowest, 2s);
    // Had some tricklers been closed along the way, part of the probing would have run without the
    // load.
    EXPECT_EQ(tricklers.closed(), 0u);
    // The report must come from the last counted upload: after 20 uploads it is sample_report(19).
    EXPECT_EQ(m_storage->report(m_storage->student_by_matricula("20231002")->id), sample_report(seen.uploads - 1));
}

// How long the service takes to close a connection that keeps doing `behaviour` every 100 ms.
template <typename Behaviour> std::chrono::milliseconds time_to_close(RawConnection& connection, Behaviour behaviour)
{
    const auto started = std::chrono::steady_clock::now();
    // A connection that is never closed ends the loop after about 5 s, beyond the largest upper
    // bound used below (3 s), so it fails the test instead of hanging it.
    while (std::chrono::steady_clock::now() - started < 5s) {
        behaviour(connection);
        if (connection.closed_within(100ms)) {
            break;
        }
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

TEST_F(SlowClientsTest, RequestReadTimeAndIdleTimeAreBounded)
{
    start(1s, 1500ms);
    // At one byte per 100 ms the 300 body bytes alone need 30 s, so the request cannot be complete
    // before its 1 s limit.
    const std::string request = std::string("POST ") + kUploadPath
        + " HTTP/1.1\r\nHost: school\r\nContent-Length: 300\r\n\r\n" + std::string(300, 'x');
    // The lambdas keep their position between calls. The header case sends one request line and
    // then only X characters, so the blank line that ends a header never comes.
    const struct {
        const char* name;
        std::function<void(RawConnection&)> behaviour;
        std::chrono::milliseconds bound; // the setting that must close it
    } cases[] = {
        // Sends all the time, so only a bound on the whole request's time can close it.
        { "trickles a request",
            [&, at = std::size_t(0)](RawConnection& c) mutable { c.send(request.substr(at++ % request.size(), 1)); },
            1s },
        { "trickles its header only",
            [at = std::size_t(0)](RawConnection& c) mutable { c.send(at++ == 0 ? "GET /healthz HTTP/1.1\r\n" : "X"); },
            1s },
        { "connects and sends nothing", [](RawConnection&) {}, 1500ms },
        { "sends nothing after a first answered request",
            [first = true](RawConnection& c) mutable {
                // exchange gives true on the first call only; from then on the connection is
                // silent and the idle time applies.
                if (std::exchange(first, false)) {
                    c.send("GET /healthz HTTP/1.1\r\nHost: school\r\n\r\n");
                }
            },
            1500ms },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RawConnection connection(m_server->port());
        ASSERT_TRUE(connection.connected());
        const auto took = time_to_close(connection, row.behaviour);
        // For the 1 s bound, closing is accepted from 800 ms up to 2.5 s. The lower limit catches
        // a server that hangs up too early.
        EXPECT_GE(took, row.bound - 200ms);
        EXPECT_LT(took, row.bound + 1500ms);
    }
}

// The service's storage, whose report writes wait until the test lets them through.
class HeldWrites : public Storage {
public:
    explicit HeldWrites(Storage& storage)
        : m_storage(storage)
    {
    }

    std::optional<Student> student_by_matricula(std::string_view m) override
    {
        return m_storage.student_by_matricula(m);
    }
    std::optional<Student> student_by_email(std::string_view e) override { return m_storage.student_by_email(e); }
    std::optional<Report> report(std::int64_t id) override { return m_storage.report(id); }
    std::optional<Report> report_by_matricula(std::string_view m) override { return m_storage.report_by_matricula(m); }
    std::optional<Report> report_by_email(std::string_view e) override { return m_storage.report_by_email(e); }
    std::vector<Branch> branches() override { return m_storage.branches(); }
    StudentUpsertResult upsert_students(std::span<const StudentInput> s) override
    {
        return m_storage.upsert_students(s);
    }
    void upsert_branches(std::span<const Branch> b) override { m_storage.upsert_branches(b); }
    std::vector<std::int64_t> store_reports(std::span<const StoredReport> reports) override
    {
        std::unique_lock lock(m_mutex);
        m_writing = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        lock.unlock();
        return m_storage.store_reports(reports);
    }

    // The flag is never reset, so this returns at once when a write has already arrived.
    void wait_for_a_write()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_writing; });
    }
    // Stays in force: later writes find the flag set and pass straight through.
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    // Not owned, so the wrapped storage must outlive this object.
    Storage& m_storage;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_writing = false;
    bool m_released = false;
};

TEST(WaitingRequests, NewConnectionsAreAnsweredWhileAnUploadWaitsForItsCommit)
{
    TestDatabase db("sqlite");
    const auto storage = db.open();
    seed_demo(*storage);
    HeldWrites held(*storage);
    ServerSettings settings;
    settings.threads = 3; // the first connection goes to the first loop
    RunningServer server(held, settings);

    std::thread upload([&] {
        auto client = server.client();
        const auto reply = post_form(client, kUploadPath, upload_form("20231001", "", sample_report(7)));
        EXPECT_TRUE(reply && reply->body == replies::kStored);
    });
    // Without this the health checks could be over before the upload reaches the storage, and
    // would prove nothing.
    held.wait_for_a_write();
    // As many new connections as the server has threads.
    for (int i = 0; i < 3; ++i) {
        auto client = server.client();
        client.set_read_timeout(2s);
        const auto health = client.Get("/healthz");
        // EXPECT rather than ASSERT: leaving the test here would skip release() and destroy a
        // thread that is still joinable, which ends the process.
        EXPECT_TRUE(health && health->status == 200) << "new connection " << i << " not answered";
    }
    // Must come before join(), since the upload's reply waits for the held write.
    held.release();
    upload.join();
    EXPECT_EQ(storage->report(storage->student_by_matricula("20231001")->id), sample_report(7));
}

} // namespace
} // namespace tavrosk::test

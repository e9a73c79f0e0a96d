#pragma once

#include "server/admin/demo_seed.h"
#include "server/exchange/school_server.h"
#include "server/storage/storage.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrosk::test {
using namespace tavrosk::school;

using Fields = std::vector<std::pair<std::string, std::string>>;

// A folder of its own under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A fresh, empty database of one engine: "sqlite" (a temp file) or "postgres" (a schema of its own
// in the database named by TAVROSK_TEST_POSTGRES, dropped afterwards).
class TestDatabase {
public:
    explicit TestDatabase(const std::string& engine);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Empty when the engine cannot be tested here; skip_reason() says why.
    const std::string& address() const { return m_address; }
    const std::string& skip_reason() const { return m_skip_reason; }
    std::unique_ptr<Storage> open() const { return open_storage(m_address); }
    // Runs SQL straight on the database, beside any storage (to lay out an older schema).
    void run_sql(const std::string& sql) const;
    // Drops every table the service makes, dependents first, and forgets the schema's version: a
    // database as empty as before the service first opened it. One list, for every test that
    // lays out an older database.
    void drop_service_tables() const;
    const std::string& engine() const { return m_engine; }

private:
    TempDir m_dir;
    std::string m_engine;
    std::string m_address;
    std::string m_skip_reason;
    std::string m_admin_url;
    std::string m_schema;
};

inline const char* const kEngines[] = { "sqlite", "postgres" };

// A test run once per engine of kEngines on a fresh database; skipped where the engine cannot
// be tested here. Subclasses that override SetUp call it first and stop if IsSkipped().
class EachEngineTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        m_db = std::make_unique<TestDatabase>(GetParam());
        if (m_db->address().empty()) {
            GTEST_SKIP() << m_db->skip_reason();
        }
        m_storage = m_db->open();
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Storage> m_storage;
};

// The real server on a loopback port chosen by the system, answering until destroyed.
class RunningServer {
public:
    explicit RunningServer(Storage& storage, ServerSettings settings = {});
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    httplib::Client client() const;
    int port() const { return m_port; }
    void write_issued_credentials() { m_server->write_issued_credentials(); }
    // httplib logs a request after its reply has gone out, so a client may see the reply first:
    // waits (up to 10 s) until at least `count` lines are there.
    std::vector<std::string> log_lines(std::size_t count);

private:
    std::mutex m_log_mutex;
    std::condition_variable m_log_changed;
    std::vector<std::string> m_log;
    std::unique_ptr<SchoolServer> m_server;
    int m_port = 0;
    std::thread m_thread;
};

// An EachEngineTest on the demo roster, with the real server once serve() has started it.
class DemoServerTest : public EachEngineTest {
protected:
    void SetUp() override
    {
        EachEngineTest::SetUp();
        if (IsSkipped())
            return;
        seed_demo(*m_storage);
    }
    void serve(ServerSettings settings = {})
    {
        m_server = std::make_unique<RunningServer>(*m_storage, std::move(settings));
    }

    std::unique_ptr<RunningServer> m_server;
};

// One run of the admin command line, standard input as given.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};
CliRun cli(const std::vector<std::string>& args, const std::string& input = "");

std::string form_body(const Fields& fields);
httplib::Result post_form(httplib::Client& client, const std::string& path, const Fields& fields);

// The report upload form as the app sends it, the numbers in order.
Fields upload_form(const std::string& matricula, const std::string& email, const Report& values,
    const std::string& token = ServerSettings {}.report_token);
// The report download form of the student with that matricula, as the app sends it.
Fields download_form(const std::string& matricula);
// Distinct values for every field but the done counters, negative points included, so a mix-up
// of two fields shows; all of them values that play can give. Seeds differ in points and totals.
Report sample_report(int seed);
// The seed of a sample_report().
int seed_of(const Report& report);

inline constexpr const char* kUploadPath = "/vorna_app/pelmar/save_data_zb.php";
inline constexpr const char* kDownloadPath = "/vorna_app/pelmar/load_user2_zb.php";
inline constexpr const char* kStudentCheckPath = "/vorna_app/pelmar/check_user_new.php";
inline constexpr const char* kEmailCheckPath = "/vorna_app/pelmar/check_mavrel.php";
inline constexpr const char* kBranchPath = "/filiais-qz/dadosc/get2";

} // namespace tavrosk::test

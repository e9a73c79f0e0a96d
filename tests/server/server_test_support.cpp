#include "server_test_support.h"

#include "server/admin/cli.h"
#include "server/exchange/plausibility.h"
#include "server/storage/postgres_storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tavrosk::test {
using namespace tavrosk::school;

namespace {

// Together with the process id it keeps schema names apart, both within one run and between runs
// at the same time.
std::atomic<int> g_counter { 0 };

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrosk-server-test-XXXXXX").string();
    // mkdtemp() creates the directory and writes its final name over the X's, so the string must
    // be writable and is read only afterwards.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(m_path, ignored);
}

TestDatabase::TestDatabase(const std::string& engine)
    : m_engine(engine)
{
    if (engine == "sqlite") {
        m_address = "sqlite:" + (m_dir.path() / "school.db").string();
        return;
    }
    const char* url = std::getenv("TAVROSK_TEST_POSTGRES");
    // Unset and empty both lead to a skip reason instead of an error. The address and the schema
    // name then stay empty.
    if (!url || !*url) {
        m_skip_reason
            = "PostgreSQL tests need TAVROSK_TEST_POSTGRES (a postgresql:// URL; tools/ci-postgres.sh starts one)";
        return;
    }
    m_admin_url = url;
    m_schema = "tavrosk_test_" + std::to_string(getpid()) + "_" + std::to_string(g_counter++);
    // Process ids are reused, so a schema of the same name may remain from an earlier run that did
    // not clean up.
    run_postgres_script(m_admin_url, "DROP SCHEMA IF EXISTS " + m_schema + " CASCADE; CREATE SCHEMA " + m_schema);
    // Every connection of the storage under test works inside the schema of this test alone.
    m_address = m_admin_url + (m_admin_url.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D"
        + m_schema;
}

void TestDatabase::drop_service_tables() const
{
    for (const char* table :
        { "phone_credentials", "service_secrets", "sign_in_failures", "staff_sessions", "staff_branches", "staff",
            "report_history", "reports", "branches", "students", "schema_version", "history_folded" }) {
        run_sql(std::string("DROP TABLE IF EXISTS ") + table + (m_engine == "postgres" ? " CASCADE" : ""));
    }
    if (m_engine == "sqlite") {
        run_sql("PRAGMA user_version = 0");
    }
}

void TestDatabase::run_sql(const std::string& sql) const
{
    if (m_engine == "sqlite") {
        sqlite3* db = nullptr;
        const std::string path = m_address.substr(std::string_view("sqlite:").size());
        const int opened = sqlite3_open(path.c_str(), &db);
        char* error = nullptr;
        const int ran = opened == SQLITE_OK ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) : opened;
        // The text is copied before the next two calls, which free the memory it comes from. A
        // failed open can still leave a handle, which holds the message and has to be closed.
        const std::string message = error ? error : (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_free(error);
        sqlite3_close(db);
        if (ran != SQLITE_OK) {
            throw std::runtime_error("sqlite: " + message);
        }
        return;
    }
    run_postgres_script(m_admin_url, "SET search_path TO " + m_schema + "; " + sql);
}

TestDatabase::~TestDatabase()
{
    // The name is empty for SQLite and for skipped tests, where there is no schema to drop.
    if (!m_schema.empty()) {
        try {
            run_postgres_script(m_admin_url, "DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        } catch (const std::exception&) {
            // A schema left behind costs nothing but space in a throwaway cluster.
        }
    }
}

RunningServer::RunningServer(Storage& storage, ServerSettings settings)
{
    settings.host = "127.0.0.1";
    // Port 0 lets the system pick a free one, so test runs do not collide. bind() returns the
    // actual number.
    settings.port = 0;
    settings.threads = 32;
    m_server = std::make_unique<SchoolServer>(storage, settings, [this](std::string_view line) {
        {
            // Server threads call this at the same time as the test reads the log.
            const std::lock_guard lock(m_log_mutex);
            m_log.emplace_back(line);
        }
        m_log_changed.notify_all();
    });
    // Binding before the thread starts means the port is known when the constructor returns, and a
    // failure throws here rather than in the thread.
    m_port = m_server->bind();
    m_thread = std::thread([this] { m_server->run(); });
}

RunningServer::~RunningServer()
{
    m_server->stop();
    // Destroying a thread that was not joined would end the program, and run() must have returned
    // before the log members go away.
    m_thread.join();
}

httplib::Client RunningServer::client() const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    return client;
}

std::vector<std::string> RunningServer::log_lines(std::size_t count)
{
    std::unique_lock lock(m_log_mutex);
    // After 10 seconds it returns whatever has arrived, so callers have to check the size.
    m_log_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_log.size() >= count; });
    return m_log;
}

CliRun cli(const std::vector<std::string>& args, const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = run_school_cli(args, in, out, err);
    return { status, out.str(), err.str() };
}

std::string form_body(const Fields& fields)
{
    static const char* hex = "0123456789ABCDEF";
    const auto encode = [](const std::string& text) {
        std::string out;
        for (const char ch : text) {
            // Bytes above 127 may be negative as char, which isalnum() does not allow and which
            // would spoil the shift below. "ã" is sent as %C3%A3.
            const auto c = static_cast<unsigned char>(ch);
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out += ch;
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    std::string body;
    for (const auto& [name, value] : fields) {
        body += body.empty() ? "" : "&";
        body += encode(name) + "=" + encode(value);
    }
    return body;
}

httplib::Result post_form(httplib::Client& client, const std::string& path, const Fields& fields)
{
    return client.Post(path.c_str(), form_body(fields), "application/x-www-form-urlencoded");
}

Fields upload_form(
    const std::string& matricula, const std::string& email, const Report& values, const std::string& token)
{
    Fields fields = { { "myform_hash", token }, { "app_id", "10" }, { "Matricula", matricula }, { "Email", email } };
    const auto names = report_fields();
    for (std::size_t i = 0; i < names.size(); ++i) {
        fields.emplace_back(names[i].upload_name, std::to_string(values[i]));
    }
    return fields;
}

Fields download_form(const std::string& matricula)
{
    return { { "myform_hash", ServerSettings {}.report_token }, { "app_id", "8" }, { "matricula", matricula },
        { "email", "" } };
}

Report sample_report(int seed)
{
    // Values that play can give: times at or above zero and alike for every seed (so uploads in
    // quick succession add no time), points within what a run of their activity gives (of either
    // sign where it may be), each done counter within its group's activities (games 8, camera 3,
    // quests 21).
    Report report {};
    const auto fields = report_fields();
    for (std::size_t i = 0; i < report.size(); ++i) {
        const std::string& name = fields[i].upload_name;
        const int value = seed * 1000 + static_cast<int>(i) * 7;
        if (name.ends_with("_Feitas")) {
            const int activities = name.starts_with("Games") ? 8 : name.starts_with("AR") ? 3 : 21;
            report[i] = static_cast<std::int32_t>((seed + static_cast<int>(i)) % (activities + 1));
        } else if (name.find("_Tempo") != std::string::npos) {
            // The same for every seed: uploads in quick succession add no time.
            report[i] = static_cast<std::int32_t>(i) * 7;
        } else if (const auto range = school::points_range(i)) {
            // Apart for each seed and field: a step of ten from the least (-100 where there is
            // none) towards the most (100 where there is none).
            const int least = std::max(range->least, -100), most = std::min(range->most, 100);
            const int steps = (most - least) / 10 + 1;
            report[i] = static_cast<std::int32_t>(least + 10 * ((seed * 3 + static_cast<int>(i)) % steps));
        } else {
            report[i] = static_cast<std::int32_t>(value);
        }
    }
    return report;
}

int seed_of(const Report& report) { return report[1] / 1000; }

} // namespace tavrosk::test

// Several service instances on one database behind nginx, started by deploy/run-local.sh as an
// operator would start them, and two writers on one database.
#include "raw_http.h"
#include "server_test_support.h"

#include "server/admin/demo_seed.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

using namespace std::chrono_literals;

// deploy/run-local.sh in a process of its own; stopped (with its whole set) when destroyed.
class LocalNetwork {
public:
    // web_app: a browser build for nginx to serve at / (TAVROSK_WEB_APP), or none.
    LocalNetwork(const std::string& db, int instances, const std::string& web_app = {})
    {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        const std::string script = std::string(TAVROSK_SOURCE_DIR) + "/deploy/run-local.sh";
        const std::string binary = std::string(TAVROSK_BINARY_DIR) + "/server/tavrosk-school";
        const std::string count = std::to_string(instances);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::close(out[0]);
            if (!web_app.empty()) {
                ::setenv("TAVROSK_WEB_APP", web_app.c_str(), 1);
            }
            ::close(out[1]);
            ::execl("/bin/sh", "sh", script.c_str(), binary.c_str(), db.c_str(), count.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
        // The script prints each instance, then nginx's address once all of it is up. It bounds
        // each start itself (a minute); this bound is only for a hang.
        const auto deadline = std::chrono::steady_clock::now() + 180s;
        std::string line;
        while (m_proxy_port == 0 && read_line(line, deadline)) {
            m_output += line + "\n";
            int port = 0;
            if (std::sscanf(line.c_str(), "instance %*d listening on 127.0.0.1:%d", &port) == 1) {
                m_instance_ports.push_back(port);
            } else if (std::sscanf(line.c_str(), "listening on 127.0.0.1:%d", &port) == 1) {
                m_proxy_port = port;
            }
        }
    }

    // Waiting after the signal leaves no zombie and lets the script finish before the test goes
    // on. The check for a positive pid matters: kill with -1 would signal every process this user
    // may signal.
    ~LocalNetwork()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0) {
            ::close(m_out);
        }
    }

    // A copy would stop the same process and close the same descriptor a second time.
    LocalNetwork(const LocalNetwork&) = delete;
    LocalNetwork& operator=(const LocalNetwork&) = delete;

    bool up() const { return m_proxy_port != 0; }
    int proxy_port() const { return m_proxy_port; }
    const std::vector<int>& instance_ports() const { return m_instance_ports; }
    // What the script printed (stdout and stderr) until nginx was up, or until it ended.
    const std::string& output() const { return m_output; }

    // The timeouts are in seconds. A service that hangs turns into an empty result rather than
    // blocking the test.
    static httplib::Client client(int port)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        return client;
    }

private:
    // Reads one line without its newline, a byte at a time, so nothing of the next line is taken
    // and lost. It returns false at the deadline or at the end of output; an unfinished last line
    // is dropped.
    bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline)
    {
        line.clear();
        while (std::chrono::steady_clock::now() < deadline) {
            // Waiting at most 100 ms at a time lets the loop look at the deadline even while the
            // script prints nothing.
            pollfd waiting { m_out, POLLIN, 0 };
            if (::poll(&waiting, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (::read(m_out, &c, 1) != 1) {
                return false;
            }
            if (c == '\n') {
                return true;
            }
            line += c;
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_proxy_port = 0;
    std::vector<int> m_instance_ports;
    std::string m_output;
};

bool have_nginx()
{
    // The fixed path finds nginx even when /usr/sbin is not on the PATH.
    return std::filesystem::exists("/usr/sbin/nginx") || std::system("command -v nginx >/dev/null 2>&1") == 0;
}

// The report a download reply holds, in field order; nullopt for "no report".
std::optional<Report> downloaded(const httplib::Result& res)
{
    // A failed request and an error status also give nullopt, so comparing the result with an
    // expected report fails without a separate check.
    if (!res || res->status != 200 || res->body == replies::kNoReport) {
        return std::nullopt;
    }
    // The body is an array whose first element holds the report. Its values are strings, so each
    // is converted to a number.
    const auto object = nlohmann::json::parse(res->body).at(0);
    Report report {};
    const auto fields = report_fields();
    // Values are looked up by name and placed by field index, so the order of the JSON object does
    // not matter.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        report[i] = std::stoi(object.at(fields[i].download_name).get<std::string>());
    }
    return report;
}

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_nginx()) {
            GTEST_SKIP() << "nginx is not installed (tools/install-deps.sh installs it)";
        }
        m_db = std::make_unique<TestDatabase>("postgres");
        if (m_db->address().empty()) {
            GTEST_SKIP() << m_db->skip_reason();
        }
        m_storage = m_db->open();
        seed_demo(*m_storage);
        m_network = std::make_unique<LocalNetwork>(m_db->address(), 2);
        ASSERT_TRUE(m_network->up()) << m_network->output();
        ASSERT_EQ(m_network->instance_ports().size(), 2u);
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<LocalNetwork> m_network;
};

// A checkout in a folder only its owner may enter (a root's home, mktemp -d): nginx, started by
// root, would run its workers as another user that cannot read the build there.
TEST(LocalNetworkTest, ServesABrowserBuildFromAPrivateFolderAndNamesOneItCannotRead)
{
    if (!have_nginx()) {
        GTEST_SKIP() << "nginx is not installed (tools/install-deps.sh installs it)";
    }
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    const auto web = dir.path() / "web";
    std::filesystem::create_directories(web);
    std::ofstream(web / "index.html") << "<!doctype html><title>Tavrosk</title>";
    const std::string db = "sqlite:" + (dir.path() / "school.db").string();
    {
        LocalNetwork network(db, 1, web.string());
        ASSERT_TRUE(network.up()) << network.output();
        auto client = LocalNetwork::client(network.proxy_port());
        const auto res = client.Get("/");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "<!doctype html><title>Tavrosk</title>");
    }
    const std::string no_build = (dir.path() / "no-build").string();
    LocalNetwork missing(db, 1, no_build);
    EXPECT_FALSE(missing.up());
    EXPECT_NE(missing.output().find(no_build), std::string::npos) << missing.output();
}

TEST_F(NetworkTest, AReportUploadedThroughOneInstanceIsDownloadedThroughTheOther)
{
    auto first = LocalNetwork::client(m_network->instance_ports()[0]);
    auto second = LocalNetwork::client(m_network->instance_ports()[1]);
    auto proxy = LocalNetwork::client(m_network->proxy_port());
    // Without this check, a report already present could pass for the one uploaded below.
    EXPECT_FALSE(downloaded(post_form(second, kDownloadPath, download_form("20231001"))));

    auto res = post_form(first, kUploadPath, upload_form("20231001", "", sample_report(4)));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, replies::kStored);
    EXPECT_EQ(downloaded(post_form(second, kDownloadPath, download_form("20231001"))), sample_report(4));

    // And the same through nginx, whichever instance it picks each time.
    for (int i = 0; i < 6; ++i) {
        // Each round stores a different report, seeds 10 to 15, so an instance that answered with
        // an older one would be noticed.
        res = post_form(proxy, kUploadPath, upload_form("20231002", "", sample_report(10 + i)));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, replies::kStored);
        EXPECT_EQ(downloaded(post_form(proxy, kDownloadPath, download_form("20231002"))), sample_report(10 + i));
    }
}

TEST_F(NetworkTest, TwoInstancesUploadingForTheSameStudentsLoseAndTearNothing)
{
    const auto students = demo_students();
    constexpr int kClientsPerInstance = 12;
    constexpr int kUploadsPerClient = 15;
    std::mutex acknowledged_mutex;
    std::map<std::string, std::vector<int>> acknowledged; // student -> seeds answered "stored"
    std::atomic<int> failures { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < 2 * kClientsPerInstance; ++c) {
        clients.emplace_back([&, c] {
            auto http = LocalNetwork::client(m_network->instance_ports()[static_cast<std::size_t>(c % 2)]);
            for (int i = 0; i < kUploadsPerClient; ++i) {
                // Every client writes every student in turn, so both instances keep writing the
                // same rows in batches of different order.
                const auto& s = students[static_cast<std::size_t>(c + i) % students.size()];
                const int seed = c * 100 + i;
                const auto res
                    = post_form(http, kUploadPath, upload_form(s.matricula, s.email.value_or(""), sample_report(seed)));
                if (res && res->body == replies::kStored) {
                    const std::lock_guard lock(acknowledged_mutex);
                    acknowledged[s.matricula + s.email.value_or("")].push_back(seed);
                } else {
                    ++failures;
                }
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(failures, 0);
    // Each student holds one whole report, and it is one that was acknowledged for that student.
    for (const auto& s : students) {
        SCOPED_TRACE(s.matricula + s.email.value_or(""));
        const auto student = find_student(*m_storage, s.matricula, s.email.value_or(""));
        const auto report = m_storage->report(student->id);
        ASSERT_TRUE(report);
        const int seed = seed_of(*report);
        EXPECT_EQ(*report, sample_report(seed));
        const auto& seeds = acknowledged[s.matricula + s.email.value_or("")];
        EXPECT_NE(std::find(seeds.begin(), seeds.end(), seed), seeds.end());
    }
}

TEST_F(NetworkTest, HealthChecksAndUploadsAreAnsweredThroughNginxWhile500ConnectionsTrickle)
{
    if (raise_open_file_limit() < 1200) {
        GTEST_SKIP() << "this process may not open enough files for 500 connections";
    }
    Trickler tricklers(m_network->proxy_port(), 500, 1s);
    // The probe means little unless all 500 connections are open, so a smaller number ends the
    // test.
    ASSERT_EQ(tricklers.opened(), 500u);
    const ProbeResult seen = probe_service(m_network->proxy_port(), 4s, 100ms);
    EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
    // The minimum counts keep the test from passing merely because hardly any request was made and
    // so none failed.
    EXPECT_GE(seen.health_checks, 20);
    EXPECT_GE(seen.uploads, 20);
    EXPECT_LT(seen.slowest, 2s);
}

// Two writers on one database, each committing batches that hold the same students in the
// opposite order: the rows must be taken in one order, or the database breaks the deadlock by
// failing one batch.
class TwoWritersTest : public EachEngineTest { };

TEST_P(TwoWritersTest, BatchesOfTheSameStudentsInOppositeOrderAllCommit)
{
    seed_demo(*m_storage);
    const auto other = m_db->open();
    std::vector<std::int64_t> ids;
    for (const auto& s : demo_students()) {
        ids.push_back(find_student(*m_storage, s.matricula, s.email.value_or(""))->id);
    }
    std::atomic<int> failed { 0 };
    const auto write = [&](Storage& storage, bool reversed, int base) {
        for (int round = 0; round < 30; ++round) {
            std::vector<StoredReport> batch;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const std::size_t at = reversed ? ids.size() - 1 - i : i;
                batch.push_back({ ids[at], sample_report(base + round) });
            }
            try {
                storage.store_reports(batch);
            } catch (const StorageError&) {
                ++failed;
            }
        }
    };
    std::thread forward([&] { write(*m_storage, false, 100); });
    std::thread backward([&] { write(*other, true, 200); });
    forward.join();
    backward.join();
    EXPECT_EQ(failed, 0);
    for (const std::int64_t id : ids) {
        const auto report = m_storage->report(id);
        ASSERT_TRUE(report);
        EXPECT_EQ(*report, sample_report(seed_of(*report)));
    }
}

// A batch larger than one statement holds, with students named twice: the later report wins,
// as if the uploads had been stored one after another.
TEST_P(TwoWritersTest, ABatchKeepsTheLastReportOfEachStudent)
{
    // Makes 150 students with matriculas 20240000 to 20240149 and no e-mail, so each is found by
    // matricula alone.
    std::vector<StudentInput> inputs;
    for (int i = 0; i < 150; ++i) {
        inputs.push_back({ std::to_string(20240000 + i), std::nullopt, "Aluno " + std::to_string(i), std::nullopt,
            std::nullopt, std::nullopt });
    }
    ASSERT_TRUE(m_storage->upsert_students(inputs).conflicts.empty());
    std::vector<std::int64_t> ids;
    // Looked up in the order of the inputs, so ids[i] belongs to student i, as the checks below
    // require.
    for (const auto& input : inputs) {
        ids.push_back(m_storage->student_by_matricula(input.matricula)->id);
    }
    std::vector<StoredReport> batch;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        batch.push_back({ ids[i], sample_report(static_cast<int>(i)) });
    }
    // Every third student appears again, which adds 50 entries for 200 in all. Student 3 has seed
    // 3 first and 1003 later, and 1003 must remain.
    for (std::size_t i = 0; i < ids.size(); i += 3) {
        batch.push_back({ ids[i], sample_report(static_cast<int>(1000 + i)) }); // a later upload
    }
    m_storage->store_reports(batch);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Students whose index divides by three hold the later report, the others their only one.
        // A missing report compares unequal and fails too.
        EXPECT_EQ(m_storage->report(ids[i]), sample_report(static_cast<int>(i % 3 == 0 ? 1000 + i : i))) << i;
    }
}

// Runs both tests once for each engine. The engine's name becomes the end of the test's name, so
// it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, TwoWritersTest, ::testing::ValuesIn(kEngines),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

} // namespace
} // namespace tavrosk::test

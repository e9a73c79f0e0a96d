// Faults under load: the service killed, its database restarted, its disk full. Each upload the
// service answered "relatório salvo!" must be there afterwards, and every other answer must say
// that it was not stored. The counts are printed, so a run shows how hard each fault hit.
#include "fault_support.h"
#include "raw_http.h"

#include "server/storage/postgres_storage.h"

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

using namespace std::chrono_literals;

void print(const char* what, const char* engine, const UploadLoad& load, const UploadLoad::Check& check)
{
    std::printf("%s (%s): answered stored %zu, present %zu, lost %zu; refused %zu, unanswered %zu, "
                "stored without a success reply %zu\n",
        what, engine, check.answered_stored, check.present, check.lost, load.count(Outcome::Refused),
        load.count(Outcome::NoAnswer), check.stored_without_success);
    if (!load.first_refusal().empty()) {
        std::printf("  first refusal: %s\n", load.first_refusal().c_str());
    }
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::optional<HttpReply> upload(int port, std::size_t student, int seq, std::chrono::milliseconds timeout = 5s)
{
    return http_request(
        port, "POST", kUploadPath, form_body(upload_form(fault_matricula(student), "", sample_report(seq))), timeout);
}

std::optional<HttpReply> sign_in(int port, std::size_t student)
{
    const Fields form = { { "myform_hash", ServerSettings {}.report_token }, { "Matricula", fault_matricula(student) },
        { "Email", "" } };
    return http_request(port, "POST", kStudentCheckPath, form_body(form));
}

void expect_nothing_lost(const UploadLoad::Check& check)
{
    EXPECT_EQ(check.lost, 0u) << check.first_fault;
    EXPECT_EQ(check.present, check.answered_stored) << check.first_fault;
    EXPECT_TRUE(check.first_fault.empty()) << check.first_fault;
}

// The database of one engine for a fault test: a SQLite file in `folder`, or the database of a
// PostgreSQL cluster of the test's own (so the test may stop it, and nothing else uses it).
class FaultTest : public ::testing::TestWithParam<const char*> {
protected:
    // Empty (and the test skipped) where the engine cannot be tested here.
    std::string database_in(const std::filesystem::path& folder, const std::string& pg_options = {})
    {
        if (std::string_view(GetParam()).starts_with("sqlite")) {
            return "sqlite:" + (folder / "school.db").string();
        }
        m_postgres = std::make_unique<OwnPostgres>();
        if (m_postgres->url().empty()) {
            return {};
        }
        return m_postgres->url() + pg_options;
    }

    TempDir m_dir;
    std::unique_ptr<OwnPostgres> m_postgres;
};

TEST_P(FaultTest, KilledUnderLoadKeepsEveryAnsweredUpload)
{
    const std::string db = database_in(m_dir.path());
    if (db.empty()) {
        GTEST_SKIP() << m_postgres->skip_reason();
    }
    constexpr std::size_t kStudents = 4000;
    add_fault_students(db, kStudents);
    // Every upload has a student of its own, so each one's presence is checked exactly.
    UploadLoad::Settings settings;
    settings.threads = 32;
    settings.students = kStudents;
    settings.max_uploads = kStudents;

    auto service = std::make_unique<ServiceProcess>(db);
    UploadLoad load(service->port(), settings);
    ASSERT_TRUE(load.wait_for(Outcome::Stored, 600, 30s)) << service->errors();
    load.request_stop();
    service->kill_now(); // with up to 32 uploads on their way
    load.stop();
    ASSERT_GT(load.count(Outcome::NoAnswer), 0u) << "the kill cut no upload off";
    EXPECT_EQ(load.count(Outcome::Refused), 0u);

    service = std::make_unique<ServiceProcess>(db);
    const auto check = load.check(service->port());
    print("killed under load", GetParam(), load, check);
    expect_nothing_lost(check);
    EXPECT_GE(check.answered_stored, 600u);
}

INSTANTIATE_TEST_SUITE_P(Engines, FaultTest, ::testing::ValuesIn(kEngines),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

// The engines on a full disk; SQLite also where its stand-in is a file size limit, as on machines
// that let no test mount a tmpfs.
class FullDiskTest : public FaultTest { };

TEST_P(FullDiskTest, RefusesUploadsKeepsWhatIsStoredAndRecovers)
{
    const std::string_view way = GetParam();
    SmallDisk disk(24, way != "sqlite_file_size_limit");
    if (!disk.mounted() && way == "postgres") {
        GTEST_SKIP() << disk.why_not_mounted();
    }
    if (!disk.mounted()) {
        std::printf("no tmpfs (%s): a file size limit stands in for the full disk\n", disk.why_not_mounted().c_str());
    }
    std::filesystem::path tablespace = disk.path() / "tablespace";
    // On PostgreSQL the service's tables go to a tablespace on the small disk (the WAL stays on
    // the cluster's own).
    const std::string db = database_in(disk.path(), "?options=-cdefault_tablespace%3Dsmall");
    if (db.empty()) {
        GTEST_SKIP() << m_postgres->skip_reason();
    }
    if (m_postgres) {
        std::filesystem::create_directory(tablespace);
        m_postgres->give_to_server(tablespace);
        run_postgres_script(m_postgres->url(), "CREATE TABLESPACE small LOCATION '" + tablespace.string() + "'");
    }
    add_fault_students(db, 3000);
    ServiceProcess service(db);
    const auto load_on = [&](std::size_t first_student, std::size_t count) {
        UploadLoad::Settings settings;
        settings.threads = 4;
        settings.first_student = first_student;
        settings.students = count;
        settings.max_uploads = count;
        settings.pause_after_error = 5ms;
        return std::make_unique<UploadLoad>(service.port(), settings);
    };

    // Stored while there is room.
    const auto before = load_on(0, 400);
    ASSERT_TRUE(before->wait_for(Outcome::Stored, 400, 30s)) << service.errors();
    before->stop();

    disk.fill(service.pid());
    const auto full = load_on(400, 2000);
    ASSERT_TRUE(full->wait_for(Outcome::Refused, 40, 30s)) << "no upload was refused on a full disk";
    full->stop();
    EXPECT_EQ(full->count(Outcome::NoAnswer), 0u) << "the service must answer on a full disk";
    EXPECT_NE(full->first_refusal().find("relatório não salvo: erro ao gravar"), std::string::npos)
        << full->first_refusal();
    const auto health = http_request(service.port(), "GET", "/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    disk.release(service.pid());
    const auto after = load_on(2400, 600);
    EXPECT_TRUE(after->wait_for(Outcome::Stored, 100, 30s)) << "no recovery once the disk had room again";
    after->stop();

    const auto full_check = full->check(service.port());
    print("disk full", GetParam(), *full, full_check);
    expect_nothing_lost(full_check);
    const auto before_check = before->check(service.port());
    EXPECT_EQ(before_check.answered_stored, 400u);
    expect_nothing_lost(before_check);
    const auto after_check = after->check(service.port());
    print("room again", GetParam(), *after, after_check);
    expect_nothing_lost(after_check);
}

INSTANTIATE_TEST_SUITE_P(Ways, FullDiskTest, ::testing::Values("sqlite", "sqlite_file_size_limit", "postgres"),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

// A chunk size line (its extensions) or a trailer that never ends, sent until the service answers
// or 64 MiB have gone: the service once grew by all it was sent.
TEST(HostileClients, EndlessChunkLinesAndTrailersAreCutOffWithoutMemory)
{
    TempDir dir;
    const std::string db = "sqlite:" + (dir.path() / "school.db").string();
    add_fault_students(db, 1);
    ServiceProcess service(db);
    const std::string head = std::string("POST ") + kUploadPath
        + " HTTP/1.1\r\nHost: school\r\nContent-Type: application/x-www-form-urlencoded\r\n"
          "Transfer-Encoding: chunked\r\n\r\n";
    const std::pair<const char*, std::string> floods[] = {
        { "chunk extension", head + "1;a=" },
        { "trailer", head + "3\r\nabc\r\n0\r\nX-T: " },
    };
    const std::string filler(64 * 1024, 'a');
    for (const auto& [name, start] : floods) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(http_request(service.port(), "GET", "/healthz"));
        const std::size_t before = service.resident_bytes();
        RawConnection connection(service.port());
        ASSERT_TRUE(connection.send(start));
        std::vector<RawConnection::Reply> replies;
        std::size_t sent = 0;
        while (replies.empty() && sent < (std::size_t { 64 } << 20) && connection.send(filler)) {
            sent += filler.size();
            replies = connection.read_replies(1, 1ms);
        }
        if (replies.empty()) {
            replies = connection.read_replies(1, 3s);
        }
        const std::size_t after = service.resident_bytes();
        ASSERT_EQ(replies.size(), 1u) << "no answer after " << sent << " bytes";
        EXPECT_EQ(replies[0].status, 431);
        EXPECT_TRUE(connection.closed_within(5s));
        EXPECT_LT(after, before + (std::size_t { 8 } << 20))
            << "resident memory grew from " << before << " to " << after << " bytes, " << sent << " sent";
    }
    EXPECT_EQ(occurrences(service.errors(), "\"status\":431"), 2u) << service.errors();
}

// The operator's mistakes with the file while the service runs: deleted (with its -wal and -shm),
// or another database renamed over it. The service's open connections keep the old file alive,
// so commits went on to succeed, and were gone at the next start.
TEST(SqliteFault, DatabaseFileDeletedOrReplacedWhileServingIsNoticed)
{
    for (const bool replaced : { false, true }) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        TempDir dir;
        const std::filesystem::path file = dir.path() / "school.db";
        add_fault_students("sqlite:" + file.string(), 4);
        ServiceProcess service("sqlite:" + file.string());
        auto reply = upload(service.port(), 0, 1);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->body, replies::kStored);

        if (replaced) {
            const std::filesystem::path other = dir.path() / "other.db";
            add_fault_students("sqlite:" + other.string(), 4);
            std::filesystem::rename(other, file);
        } else {
            for (const char* suffix : { "", "-wal", "-shm" }) {
                std::filesystem::remove(file.string() + suffix);
            }
        }
        for (int seq = 2; seq < 6; ++seq) {
            reply = upload(service.port(), static_cast<std::size_t>(seq % 4), seq);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 500);
            EXPECT_NE(reply->body.find("relatório não salvo: erro ao gravar"), std::string::npos) << reply->body;
        }
        // Connections go to the event loops in turn: every loop's reader is used, some for the
        // first time.
        for (int i = 0; i < 64; ++i) {
            sign_in(service.port(), 0);
        }
        EXPECT_EQ(std::filesystem::exists(file), replaced) << "a reader created a new database";
        const auto health = http_request(service.port(), "GET", "/healthz");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 503);
        // Noticed once in a line of its own; the requests' lines then name it as their error.
        EXPECT_EQ(occurrences(service.errors(), "\nthe database " + file.string()), 1u) << service.errors();
    }
}

// A database the service may not write: it used to say "listening" and fail every upload, and its
// -wal and -shm, made with the file's permissions, failed the next start too.
TEST(SqliteFault, ReadOnlyDatabaseIsRefusedAtStart)
{
    SmallDisk disk(8);
    const std::filesystem::path file = disk.path() / "school.db";
    const std::string db = "sqlite:" + file.string();
    add_fault_students(db, 1);
    // Root writes any file; a read-only file system stops it too.
    const auto set_writable = [&](bool writable) {
        if (disk.mounted()) {
            const unsigned long flags = MS_REMOUNT | (writable ? 0 : MS_RDONLY);
            return ::mount(nullptr, disk.path().c_str(), nullptr, flags, "mode=0777") == 0;
        }
        return geteuid() != 0 && ::chmod(file.c_str(), writable ? 0644 : 0444) == 0;
    };
    if (!set_writable(false)) {
        GTEST_SKIP() << "cannot make the database read-only here: " << disk.why_not_mounted();
    }
    const std::string command = school_binary() + " serve --db '" + db + "' --listen 127.0.0.1:0 </dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe)) {
        output += buffer;
    }
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_NE(output.find("cannot write the database"), std::string::npos) << output;
    EXPECT_EQ(output.find("listening"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm"));

    ASSERT_TRUE(set_writable(true));
    ServiceProcess service(db);
    const auto reply = upload(service.port(), 0, 1);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, replies::kStored);
}

// An import holding the database (here a transaction of the test's own, so it holds it for as long
// as the test needs): uploads waiting for it blocked their event loop, and every connection on it,
// and were refused only after 10 s.
class BusyDatabaseTest : public FaultTest { };

TEST_P(BusyDatabaseTest, UploadsWaitingForAHeldDatabaseHoldNothingElseUp)
{
    const std::string db = database_in(m_dir.path());
    if (db.empty()) {
        GTEST_SKIP() << m_postgres->skip_reason();
    }
    constexpr std::size_t kStudents = 64;
    add_fault_students(db, kStudents);
    ServiceProcess service(db);
    ASSERT_EQ(upload(service.port(), 0, 1)->body, replies::kStored);

    // SQLite: the write lock; PostgreSQL: a lock on the reports that lets only reads through.
    sqlite3* sqlite = nullptr;
    FILE* psql = nullptr;
    if (m_postgres) {
        // psql says when it holds the lock: a loaded machine may take long to get there.
        const auto said = m_dir.path() / "psql.out";
        psql = ::popen(("psql -q '" + db + "' >'" + said.string() + "' 2>&1").c_str(), "w");
        ASSERT_NE(psql, nullptr);
        std::fputs("BEGIN; LOCK TABLE reports IN EXCLUSIVE MODE;\n\\echo locked\n", psql);
        std::fflush(psql);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::string out;
        while (out.find("locked") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            std::ifstream file(said);
            out.assign(std::istreambuf_iterator<char>(file), {});
        }
        ASSERT_NE(out.find("locked"), std::string::npos) << "psql did not take the lock: " << out;
    } else {
        ASSERT_EQ(sqlite3_open((m_dir.path() / "school.db").c_str(), &sqlite), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(sqlite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> refused { 0 };
    std::atomic<long long> slowest_upload_ms { 0 };
    std::vector<std::thread> uploaders;
    for (std::size_t t = 0; t < 8; ++t) {
        uploaders.emplace_back([&, t] {
            for (int seq = 0; !stop; ++seq) {
                const auto started = std::chrono::steady_clock::now();
                const auto reply = upload(service.port(), t, seq, 15s);
                const auto ms
                    = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                          .count();
                slowest_upload_ms = std::max<long long>(slowest_upload_ms, ms);
                if (reply && reply->body.find("relatório não salvo: erro ao gravar") != std::string::npos) {
                    ++refused;
                }
            }
        });
    }
    // Meanwhile health checks, sign-ins and downloads on connections of their own.
    std::chrono::milliseconds slowest { 0 };
    int answered = 0;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        const auto started = std::chrono::steady_clock::now();
        const auto health = http_request(service.port(), "GET", "/healthz", {}, 5s);
        const auto student = sign_in(service.port(), kStudents - 1);
        const auto report
            = http_request(service.port(), "POST", kDownloadPath, form_body(download_form(fault_matricula(0))), 5s);
        slowest = std::max(
            slowest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started));
        ASSERT_TRUE(health && student && report) << "not answered while an upload waits";
        EXPECT_EQ(health->status, 200);
        EXPECT_NE(student->body.find("\"name\""), std::string::npos) << student->body;
        EXPECT_TRUE(report->body.starts_with("[{\"")) << report->body;
        ++answered;
        std::this_thread::sleep_for(50ms);
    }
    stop = true;
    for (auto& thread : uploaders) {
        thread.join();
    }
    std::printf("database held 5 s: %d rounds of health, sign-in and download, slowest %lld ms; %d uploads "
                "refused, slowest %lld ms\n",
        answered, static_cast<long long>(slowest.count()), refused.load(), slowest_upload_ms.load());
    // Generous bounds, for loaded machines: what they catch is 10 s or more.
    EXPECT_LT(slowest, 2s) << "health, sign-in and download waited on the held database";
    EXPECT_GT(refused, 0);
    EXPECT_LT(slowest_upload_ms, 8000) << "an upload waited far past its write wait";

    if (psql) {
        std::fputs("COMMIT;\n", psql);
        ::pclose(psql);
    } else {
        sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(sqlite);
    }
    EXPECT_EQ(upload(service.port(), 0, 99)->body, replies::kStored) << service.errors();
}

INSTANTIATE_TEST_SUITE_P(Engines, BusyDatabaseTest, ::testing::ValuesIn(kEngines),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

// Connections that each sent one byte, more than the service may hold: a new request is still
// answered, by a cap of the operator's or, without one, the open-file limit's.
TEST(HostileClients, ConnectionsPastTheCapMakeRoomForNewRequests)
{
    raise_open_file_limit();
    TempDir dir;
    const std::string db = "sqlite:" + (dir.path() / "school.db").string();
    add_fault_students(db, 1);
    struct Case {
        const char* name;
        ServiceOptions options;
        std::size_t connections;
    };
    const Case cases[] = {
        { "--max-connections 200", { { "--max-connections", "200" }, 0 }, 600 },
        { "an open-file limit of 1024", { {}, 1024 }, 1500 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess service(db, c.options);
        std::vector<std::unique_ptr<RawConnection>> holders;
        for (std::size_t i = 0; i < c.connections; ++i) {
            holders.push_back(std::make_unique<RawConnection>(service.port()));
            holders.back()->send("G");
        }
        const auto health = http_request(service.port(), "GET", "/healthz", {}, 10s);
        ASSERT_TRUE(health) << "a new request was not answered: " << service.errors().substr(0, 2000);
        EXPECT_EQ(health->status, 200);
        // The service closes the longest waiting ones as new requests need room: wait for that,
        // a loaded machine gets there later.
        const auto count_closed = [&holders] {
            std::size_t closed = 0;
            for (const auto& holder : holders) {
                closed += holder->closed_within(1ms) ? 1 : 0;
            }
            return closed;
        };
        std::size_t closed = 0;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while ((closed = count_closed()) < c.connections / 3 && std::chrono::steady_clock::now() < deadline) { }
        EXPECT_GE(closed, c.connections / 3) << "the connections waiting longest were not closed";
        // A line for each one closed whose request the service had begun to read; a line may come
        // before its connection's close reaches us.
        const std::size_t logged = occurrences(service.errors(), "\"outcome\":\"shed\"");
        EXPECT_GT(logged, 0u);
        deadline = std::chrono::steady_clock::now() + 10s;
        while (closed < logged && std::chrono::steady_clock::now() < deadline) {
            closed = count_closed();
        }
        EXPECT_LE(logged, closed);
    }
}

TEST(PostgresFault, RestartUnderLoadAnswersErrorsThenRecoversByItself)
{
    OwnPostgres postgres;
    if (postgres.url().empty()) {
        GTEST_SKIP() << postgres.skip_reason();
    }
    constexpr std::size_t kStudents = 800;
    add_fault_students(postgres.url(), kStudents);
    ServiceProcess service(postgres.url());
    UploadLoad::Settings settings;
    settings.threads = 8;
    settings.students = kStudents;
    settings.max_uploads = 1'000'000; // students take uploads in turn: each one's latest counts
    settings.pause_after_error = 20ms;
    UploadLoad load(service.port(), settings);
    ASSERT_TRUE(load.wait_for(Outcome::Stored, 300, 30s)) << service.errors();

    // An administrator's restart (fast: the server ends its sessions), then a crash (immediate:
    // no goodbye to the service's connections), under the same load.
    for (const char* mode : { "fast", "immediate" }) {
        SCOPED_TRACE(mode);
        const std::size_t refused_before = load.count(Outcome::Refused);
        postgres.stop(mode);
        ASSERT_TRUE(load.wait_for(Outcome::Refused, refused_before + 40, 10s))
            << "no error answered while the database was away";
        // Past the commits that were on their way at the stop, nothing more may be answered stored:
        // every upload begun before the service noticed is answered first, however slow the machine.
        ASSERT_TRUE(load.wait_for_begun(30s)) << "uploads begun before the stop were not answered";
        const std::size_t stored_at_stop = load.count(Outcome::Stored);
        const auto health = http_request(service.port(), "GET", "/healthz");
        std::this_thread::sleep_for(700ms);
        EXPECT_EQ(load.count(Outcome::Stored), stored_at_stop) << "answered stored while the database was away";
        ASSERT_TRUE(health) << "the service stopped answering while the database was away";
        EXPECT_EQ(health->status, 200);

        postgres.start();
        EXPECT_TRUE(load.wait_for(Outcome::Stored, stored_at_stop + 300, 30s))
            << "no recovery without a restart: " << service.errors();
        std::printf("PostgreSQL stopped (%s) under load: %zu answered stored before, %zu refused since the stop\n",
            mode, stored_at_stop, load.count(Outcome::Refused) - refused_before);
    }
    load.stop();
    EXPECT_EQ(load.count(Outcome::NoAnswer), 0u) << "every upload must get an answer";

    const auto check = load.check(service.port());
    print("PostgreSQL restarted twice under load", "postgres", load, check);
    expect_nothing_lost(check);
}

TEST(PostgresFault, LookupsRightAfterARestartAreAnswered)
{
    OwnPostgres postgres;
    if (postgres.url().empty()) {
        GTEST_SKIP() << postgres.skip_reason();
    }
    constexpr std::size_t kStudents = 8;
    add_fault_students(postgres.url(), kStudents);
    ServiceProcess service(postgres.url());
    UploadLoad::Settings settings;
    settings.threads = kStudents;
    settings.students = kStudents;
    settings.max_uploads = kStudents;
    UploadLoad load(service.port(), settings);
    ASSERT_TRUE(load.wait_for(Outcome::Stored, kStudents, 30s)) << load.first_refusal();
    load.stop();

    // Downloads from several threads at once, so several pooled connections serve them.
    const auto download_all = [&] {
        std::vector<std::thread> threads;
        std::atomic<int> found { 0 };
        for (std::size_t i = 0; i < 2 * kStudents; ++i) {
            threads.emplace_back([&, i] {
                const auto reply = http_request(
                    service.port(), "POST", kDownloadPath, form_body(download_form(fault_matricula(i % kStudents))));
                if (reply && reply->status == 200 && reply->body.starts_with("[{\"")) {
                    ++found;
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        return found.load();
    };
    ASSERT_EQ(download_all(), static_cast<int>(2 * kStudents));
    // The pooled connections end with the server; the service hears of it only on their next use.
    postgres.stop("fast");
    postgres.start();
    EXPECT_EQ(download_all(), static_cast<int>(2 * kStudents)) << service.errors();
}

} // namespace
} // namespace tavrosk::test

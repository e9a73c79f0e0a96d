// Faults under load: the service killed, its database restarted, its disk full. Each upload the
// service answered "relatório salvo!" must be there afterwards, and every other answer must say
// that it was not stored. The counts are printed, so a run shows how hard each fault hit.
#include "fault_support.h"

#include "server/postgres_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace tavrosk::test {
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
        // Past the commits that were on their way at the stop, nothing more may be answered stored.
        std::this_thread::sleep_for(300ms);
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

#include "core/functions_class.h"
#include "core/phone_credential.h"
#include "core/profile_store.h"
#include "core/report_outbox.h"
#include "platform/io/files.h"
#include "server/admin/demo_seed.h"
#include "server/exchange/plausibility.h"
#include "server/exchange/school_server.h"
#include "server/storage/storage.h"
#include "service_fixture.h"
#include "support/dead_url.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <thread>

using namespace tavrosk;

namespace {

// The real school service on a loopback port with a fresh demo database.
struct RoundTripTest : test::ServiceFixture {
    test::TempDir db_dir;
    std::unique_ptr<school::Storage> storage;
    std::unique_ptr<school::SchoolServer> service;
    std::thread thread;

    void SetUp() override
    {
        ServiceFixture::SetUp();
        storage = school::open_storage("sqlite:" + db_dir.file("school.db"));
        school::seed_demo(*storage);
        school::ServerSettings settings;
        settings.port = 0;
        settings.threads = 4;
        service = std::make_unique<school::SchoolServer>(*storage, settings, [](std::string_view) {});
        int port = service->bind();
        thread = std::thread([this] { service->run(); });
        app_settings().service_url = "http://127.0.0.1:" + std::to_string(port);
    }
    // Values that play can give (the school refuses others): done counters within their group,
    // times that uploads in quick succession do not grow, points within what a run of their
    // activity gives that tell bases apart.
    static int plausible(const std::string& field, int n, int base)
    {
        if (field.ends_with("_feitas"))
            return n % 4;
        if (field.find("tempo") != std::string::npos)
            return n * 37;
        if (const auto range = school::points_range(static_cast<std::size_t>(n - 1))) {
            const int least = std::max(range->least, -100), most = std::min(range->most, 100);
            return least + 10 * ((base / 100 + n) % ((most - least) / 10 + 1));
        }
        return base + n * 37;
    }
    void set_progress(int base)
    {
        int n = 1;
        for (const auto& f : progress_fields())
            model().*std::get<int DataModel::*>(f.member) = plausible(f.name, n++, base);
    }
    // What the school holds for the student, in the upload's order.
    std::vector<int> school_copy(const char* matricula)
    {
        auto report = storage->report_by_matricula(matricula);
        return report ? std::vector<int>(report->begin(), report->end()) : std::vector<int> {};
    }
    std::vector<int> progress()
    {
        std::vector<int> out;
        for (const auto& f : progress_fields())
            out.push_back(model().*std::get<int DataModel::*>(f.member));
        return out;
    }
    // Signs the student in as the sign-in screens do: the check, and the credential it issues
    // kept for the profile id.
    void sign_in(const char* matricula)
    {
        const std::string url = app_settings().service_url;
        httplib::Client http(url);
        FormFields form { { "myform_hash", app_settings().report_token }, { "Matricula", matricula }, { "Email", "" } };
        phone_credential::add_to(form, *engine, matricula);
        const auto res = http.Post(
            "/vorna_app/pelmar/check_user_new.php", form_urlencode(form), "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        ASSERT_TRUE(phone_credential::keep_from_reply(*engine, matricula, res->body));
    }
    bool marked(const char* id) { return files::exists(dir.file("data/" + ReportOutbox::marker_name(id))); }
    // Ana plays on and saves, and the school refuses the upload: the save's message, the school's
    // copy as it was, the report marked undelivered. Returns the phone's progress.
    std::vector<int> play_on_refused(const std::vector<int>& school_keeps)
    {
        set_progress(300);
        const std::vector<int> newer = progress();
        start();
        functions().Save("", true);
        settle();
        EXPECT_EQ(message(), "Error on save data");
        EXPECT_EQ(school_copy("20231001"), school_keeps);
        EXPECT_TRUE(marked("20231001"));
        return newer;
    }
    void TearDown() override
    {
        ServiceFixture::TearDown();
        service->stop();
        thread.join();
    }
};

TEST_F(RoundTripTest, AnUploadedReportIsWhatTheNextDownloadGives)
{
    struct Student {
        const char* matricula;
        const char* email;
    } students[] = { { "20231001", "ana.souza@alunos.tavrosk.example" }, { "", "carla.dias@alunos.tavrosk.example" } };
    for (const auto& student : students) {
        model() = DataModel {};
        model().matricula = student.matricula;
        model().email = student.email;
        set_progress(0);
        DataModel uploaded = model();
        start();
        functions().Save("", true);
        settle();
        ASSERT_TRUE(engine->log().contains("<pelmar>Relatorio Salvo OK!")) << student.email;

        // A cleared phone signs in again: the report comes back member by member.
        model() = DataModel {};
        model().matricula = student.matricula;
        model().email = student.email;
        std::filesystem::remove_all(dir.file("data"));
        start();
        functions().LoadData_User();
        settle();
        for (const auto& f : progress_fields()) {
            auto member = std::get<int DataModel::*>(f.member);
            EXPECT_EQ(model().*member, uploaded.*member) << student.email << " " << f.name;
        }
        EXPECT_EQ(engine->current_scene_name(), "menu");
    }
}

TEST_F(RoundTripTest, ASignInSendsTheUndeliveredReportBeforeTakingTheSchoolsCopy)
{
    const std::string service = app_settings().service_url;
    model().matricula = "20231001";
    set_progress(100);
    start();
    functions().Save("", true);
    settle();
    const std::vector<int> older = progress();
    ASSERT_EQ(school_copy("20231001"), older);

    // Newer progress made offline, then a log-out.
    app_settings().service_url = test::dead_url();
    set_progress(200);
    const std::vector<int> newer = progress();
    start();
    functions().Save("", true);
    settle();
    ASSERT_TRUE(files::exists(dir.file("data/" + ReportOutbox::marker_name("20231001"))));
    ASSERT_EQ(school_copy("20231001"), older);

    app_settings().service_url = service;
    // Drops 201, 202 and so on from the model but leaves the data folder, where the marker of the
    // undelivered report lies.
    model() = DataModel {};
    model().matricula = "20231001";
    start();
    functions().LoadData_User();
    settle();
    // Downloading before sending would bring back 101, 102 and so on here.
    EXPECT_EQ(progress(), newer) << "the phone keeps the newer progress";
    EXPECT_EQ(school_copy("20231001"), newer) << "and the school has it";
    EXPECT_FALSE(files::exists(dir.file("data/" + ReportOutbox::marker_name("20231001"))));
    EXPECT_EQ(engine->current_scene_name(), "menu");
}

TEST_F(RoundTripTest, ACredentialHoldersPhoneIsRefusedWithoutItUntilItSignsInAgain)
{
    model().matricula = "20231001";
    set_progress(100);
    start();
    sign_in("20231001");
    functions().Save("", true);
    settle();
    ASSERT_EQ(school_copy("20231001"), progress());
    // The profile file is the record alone; the credential lies beside it.
    const auto profile_bytes = files::read_all(dir.file("data/userZB04_20231001.dat"));
    ASSERT_TRUE(profile_bytes);
    EXPECT_EQ(*profile_bytes, profile::encode(model()));
    const std::string credential = phone_credential::held(*engine, "20231001");
    ASSERT_FALSE(credential.empty());
    EXPECT_TRUE(files::exists(dir.file("data/" + phone_credential::file_name("20231001"))));

    // The phone loses its credential (another one's copy of the profile, say): refused.
    const std::vector<int> older = progress();
    phone_credential::forget(*engine, "20231001");
    const std::vector<int> newer = play_on_refused(older);
    model() = DataModel {};
    model().matricula = "20231001";
    start();
    functions().Load();
    EXPECT_EQ(progress(), newer) << "the phone keeps its progress";

    // Its download without the credential gets nothing and keeps the phone's profile.
    functions().LoadData_User();
    settle();
    EXPECT_EQ(progress(), newer);
    EXPECT_EQ(school_copy("20231001"), older);

    // Signed in again, the re-send carries the new credential and is stored.
    start();
    sign_in("20231001");
    report_outbox().resend_undelivered(*engine);
    settle();
    EXPECT_EQ(school_copy("20231001"), newer);
    EXPECT_FALSE(marked("20231001"));
}

// Staff end the phone: its next upload is refused, the phone keeps its progress to send again,
// and its next sign-in issues it a new credential that the re-send carries.
TEST_F(RoundTripTest, AnEndedPhoneKeepsItsProgressAndSendsItOnceSignedInAnew)
{
    model().matricula = "20231001";
    set_progress(100);
    start();
    sign_in("20231001");
    service->write_issued_credentials();
    functions().Save("", true);
    settle();
    const std::vector<int> older = progress();
    ASSERT_EQ(school_copy("20231001"), older);
    const std::int64_t ana = storage->student_by_matricula("20231001")->id;
    const auto phones = storage->phones_of(ana);
    ASSERT_EQ(phones.size(), 1u);
    ASSERT_TRUE(storage->end_phone(ana, phones.front().id, 1));
    const std::vector<int> newer = play_on_refused(older);

    const std::string ended = phone_credential::held(*engine, "20231001");
    start();
    sign_in("20231001");
    EXPECT_NE(phone_credential::held(*engine, "20231001"), ended);
    report_outbox().resend_undelivered(*engine);
    settle();
    EXPECT_EQ(school_copy("20231001"), newer);
    EXPECT_FALSE(marked("20231001"));
}

TEST_F(RoundTripTest, AnUnknownStudentsReportIsNotStored)
{
    model().matricula = "99999999";
    start();
    functions().Save("", true);
    settle();
    EXPECT_EQ(message(), "Error on save data");
    EXPECT_FALSE(loading_shown());
}

} // namespace

// What the coordination changes from a student's page: a phone ended, a record put back. Both
// through the real service and its pages, on both engines.
#include "fault_support.h"
#include "server_test_support.h"

#include "server/staff/staff_auth.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <thread>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

// Plays both sides of a change made by staff: phones that sign in, upload and download over HTTP,
// and staff members who work through the pages with a StaffBrowser. The results are then read from
// the database behind them through m_storage. A phone is known by the credential its sign-in
// returned, and the fixture's write_issued_credentials() has to run before phone_of() can find it.
// A staff form must carry the token of a page fetched in the same session. The last test runs the
// service as a separate process and ends the phone directly in the database.
constexpr const char* kAna = "20231001"; // branch 101, which the teacher teaches
constexpr const char* kTeacher = "professora@tavrosk.example";
constexpr const char* kCoordinator = "coordenacao@tavrosk.example";
constexpr const char* kPassword = "uma senha de teste";

// A staff member's browser on the service's pages: its session cookie.
class StaffBrowser {
public:
    // Signs in while being built. The form page hands out an entry cookie and a token, and both go
    // back with the address and password. A 303 means that the sign-in worked, and the cookie in
    // that reply is the one used from then on.
    StaffBrowser(int port, const std::string& email)
        : m_http("127.0.0.1", port)
    {
        const auto form = m_http.Get("/painel/entrar");
        EXPECT_TRUE(form);
        const std::string entry = cookie_of(*form);
        const auto signed_in = m_http.Post("/painel/entrar", { { "Cookie", entry } },
            form_body({ { "csrf", token_in(form->body) }, { "email", email }, { "senha", kPassword } }),
            "application/x-www-form-urlencoded");
        EXPECT_TRUE(signed_in && signed_in->status == 303) << (signed_in ? signed_in->body : "no reply");
        // Replaces the entry cookie, which served only for the sign-in itself. Without a reply the
        // cookie stays empty.
        m_cookie = signed_in ? cookie_of(*signed_in) : "";
    }

    // Marks the test as failed on anything but a 200, but goes on, so the caller gets whatever
    // body there was.
    std::string page(const std::string& target)
    {
        const auto reply = m_http.Get(target, { { "Cookie", m_cookie } });
        EXPECT_TRUE(reply && reply->status == 200) << target;
        return reply ? reply->body : "";
    }
    // Adds no token by itself, so a test can leave it out or send a wrong one. Returns 0 when no
    // reply came, which equals no status a test expects.
    int post(const std::string& target, const Fields& fields)
    {
        const auto reply
            = m_http.Post(target, { { "Cookie", m_cookie } }, form_body(fields), "application/x-www-form-urlencoded");
        return reply ? reply->status : 0;
    }

    // Takes the first token on the page, in lower-case hex, and gives an empty string if there is
    // none. The pattern depends on the name standing directly before the value in the markup.
    static std::string token_in(const std::string& page)
    {
        std::smatch match;
        return std::regex_search(page, match, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")) ? match[1].str() : "";
    }

private:
    static std::string cookie_of(const httplib::Response& reply)
    {
        const std::string set = reply.get_header_value("Set-Cookie");
        // Keeps only the name and value: "a=b; Path=/" becomes "a=b". Without a semicolon the
        // whole header is kept.
        return set.substr(0, set.find(';'));
    }

    httplib::Client m_http;
    std::string m_cookie;
};

// The label a staff page names a phone by.
std::string label_of(const std::string& credential) { return token_hash(credential).substr(0, 8); }

// The report with its first time grown by `seconds`.
Report played_on(Report report, std::int32_t seconds)
{
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The field list and the report share their indexes, so the position of the name is the
        // position of the value to raise.
        if (fields[i].upload_name == "Games_TempoA") {
            report[i] += seconds;
        }
    }
    return report;
}

class StudentChangesTest : public DemoServerTest {
protected:
    // Passwords are set before serve() starts the service, and Ana's id and page address are kept
    // for the tests.
    void SetUp() override
    {
        DemoServerTest::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to stop by itself
        // before it touches the storage.
        if (IsSkipped()) {
            return;
        }
        const std::string hash = hash_password(kPassword);
        ASSERT_TRUE(m_storage->set_staff_password(kTeacher, hash));
        ASSERT_TRUE(m_storage->set_staff_password(kCoordinator, hash));
        serve();
        m_ana = m_storage->student_by_matricula(kAna)->id;
        m_page = "/painel/aluno?id=" + std::to_string(m_ana);
    }

    // Signs Ana in as a phone. Passing a credential plays a phone that already holds one, and
    // passing a server sends the request there and not to the fixture's own. Returns the
    // credential in the reply, or an empty string if the reply has none.
    std::string sign_in(const std::string& credential = {}, RunningServer* server = nullptr)
    {
        auto http = (server ? server : m_server.get())->client();
        Fields form = { { "myform_hash", "tvk-demo-r12" }, { "Matricula", kAna }, { "Email", "" } };
        if (!credential.empty()) {
            form.emplace_back(kCredentialField, credential);
        }
        const auto res = post_form(http, kStudentCheckPath, form);
        EXPECT_TRUE(res);
        return res ? nlohmann::json::parse(res->body).value(kCredentialField, "") : "";
    }
    // The form is taken by value because the credential is appended to it. A lost connection comes
    // back as a text of its own, so it shows up plainly in a failed comparison.
    std::string exchange(const char* path, Fields form, const std::string& credential, RunningServer* server = nullptr)
    {
        auto http = (server ? server : m_server.get())->client();
        form.emplace_back(kCredentialField, credential);
        const auto res = post_form(http, path, form);
        return res ? res->body : "<no reply>";
    }
    std::string upload(const Report& values, const std::string& credential, RunningServer* server = nullptr)
    {
        return exchange(kUploadPath, upload_form(kAna, "", values), credential, server);
    }
    std::string download(const std::string& credential, RunningServer* server = nullptr)
    {
        return exchange(kDownloadPath, download_form(kAna), credential, server);
    }
    // Reads the phones afresh on every call, so the end time and the refusal count are those of
    // the moment. With no match it records a failure and returns an empty record, whose id belongs
    // to no phone.
    PhoneRecord phone_of(const std::string& credential)
    {
        for (const PhoneRecord& phone : m_storage->phones_of(m_ana)) {
            if (phone.label == label_of(credential)) {
                return phone;
            }
        }
        ADD_FAILURE() << "no phone labelled " << label_of(credential);
        return {};
    }
    // Loads the student's page first because the form needs that session's token. Tests expect 303
    // when the phone was ended and 404 when there was nothing to end.
    int end_form(StaffBrowser& staff, std::int64_t phone)
    {
        return staff.post("/painel/aluno/encerrar-aparelho?id=" + std::to_string(m_ana),
            { { "csrf", StaffBrowser::token_in(staff.page(m_page)) }, { "aparelho", std::to_string(phone) } });
    }
    // The log line that says what staff changed, once written.
    std::string staff_action()
    {
        // Looks up to 100 times, 20 ms apart, so about two seconds in all, and then gives an empty
        // string. It returns the first matching line, so it suits a test's first staff change and
        // not a later one.
        for (int tries = 0; tries < 100; ++tries) {
            for (const std::string& line : m_server->log_lines(1)) {
                if (line.find("staff_action") != std::string::npos) {
                    return line;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    std::int64_t m_ana = 0;
    std::string m_page;
};

// Both roles see the phone's short label, but the forms' fields appear only for the coordinator.
// The page must not show the credential or its full hash, as the label is only the first eight
// characters of that hash.
TEST_P(StudentChangesTest, TheStudentsPageListsHerPhonesAndOnlyTheCoordinationMayEndOne)
{
    const std::string first = sign_in();
    const std::string second = sign_in();
    // A sign-in's reply can arrive before its credential is in the database. This writes the
    // waiting ones, so the page and phone_of() can find both phones.
    m_server->write_issued_credentials();
    ASSERT_EQ(upload(sample_report(1), first), replies::kStored);

    StaffBrowser coordinator(m_server->port(), kCoordinator);
    const std::string page = coordinator.page(m_page);
    for (const std::string& credential : { first, second }) {
        EXPECT_NE(page.find("<code>" + label_of(credential) + "</code>"), std::string::npos);
        EXPECT_EQ(page.find(credential), std::string::npos) << "the credential itself is on the page";
        EXPECT_EQ(page.find(token_hash(credential)), std::string::npos) << "the whole hash is on the page";
    }
    // The form names the phone by its database id, not by the label that people read.
    EXPECT_NE(page.find("name=\"aparelho\" value=\"" + std::to_string(phone_of(second).id)), std::string::npos);

    StaffBrowser teacher(m_server->port(), kTeacher);
    const std::string seen = teacher.page(m_page);
    EXPECT_NE(seen.find("<code>" + label_of(first) + "</code>"), std::string::npos);
    EXPECT_EQ(seen.find("name=\"aparelho\""), std::string::npos) << "a teacher is offered the form";
    EXPECT_EQ(seen.find("name=\"entrada\""), std::string::npos) << "a teacher is offered the form";
}

// Follows one phone through ending, refusal and a new sign-in, while a second phone of the same
// student shows that only the chosen one is affected.
TEST_P(StudentChangesTest, AnEndedPhoneIsRefusedAtOnceAndSignsInAnew)
{
    const std::string ended = sign_in();
    const std::string other = sign_in();
    m_server->write_issued_credentials();
    // Both have been found valid a moment ago, so this instance has them at hand.
    ASSERT_EQ(upload(sample_report(1), ended), replies::kStored);
    ASSERT_EQ(upload(sample_report(2), other), replies::kStored);
    // Kept from before the ending, so that a refused upload that still left an entry would be
    // noticed.
    const auto history = m_storage->history(m_ana).size();

    StaffBrowser coordinator(m_server->port(), kCoordinator);
    ASSERT_EQ(end_form(coordinator, phone_of(ended).id), 303);
    // The log has to say who made the change, so the line is searched for the coordinator's
    // address.
    const std::string logged = staff_action();
    EXPECT_NE(logged.find(kCoordinator), std::string::npos) << logged;

    EXPECT_EQ(upload(sample_report(3), ended), replies::kNotStoredCredential);
    // A refused phone is told that there is no report although one exists, as the next check
    // shows.
    EXPECT_EQ(download(ended), replies::kNoReport);
    // Still the report of the other phone, the last one accepted before the ending.
    EXPECT_EQ(*m_storage->report(m_ana), sample_report(2));
    EXPECT_EQ(m_storage->history(m_ana).size(), history);
    EXPECT_TRUE(phone_of(ended).ended_at);
    // Counted beside the reply, for the staff.
    for (int tries = 0; tries < 100 && phone_of(ended).refused_uploads == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One and not two: the refused download above is not part of this count.
    EXPECT_EQ(phone_of(ended).refused_uploads, 1);
    EXPECT_NE(coordinator.page(m_page).find("encerrado em"), std::string::npos);
    // Her other phone goes on; a second ending of the same phone finds nothing to end.
    EXPECT_EQ(upload(sample_report(4), other), replies::kStored);
    // 404 and not 303, so repeating the form cannot pass for a second change.
    EXPECT_EQ(end_form(coordinator, phone_of(ended).id), 404);

    // The next sign-in on that phone issues it a new credential, which stores again.
    const std::string renewed = sign_in(ended);
    ASSERT_FALSE(renewed.empty());
    EXPECT_NE(renewed, ended);
    EXPECT_EQ(upload(sample_report(5), renewed), replies::kStored);
    EXPECT_EQ(*m_storage->report(m_ana), sample_report(5));
}

// Instances behind a balancer each keep the phones they found valid; ending one on another
// instance must not leave it a window here.
TEST_P(StudentChangesTest, APhoneEndedOnAnotherInstanceIsRefusedHereAtOnce)
{
    // A second service on the same storage. The two share the database, but not what each keeps in
    // its own memory.
    RunningServer elsewhere(*m_storage);
    const std::string credential = sign_in();
    m_server->write_issued_credentials();
    // Uploads and a download go through the second service first, so it has found the credential
    // valid several times before the phone is ended through the other one.
    ASSERT_EQ(upload(sample_report(1), credential, &elsewhere), replies::kStored);
    ASSERT_EQ(upload(sample_report(2), credential, &elsewhere), replies::kStored);
    ASSERT_NE(download(credential, &elsewhere), replies::kNoReport);

    StaffBrowser coordinator(m_server->port(), kCoordinator);
    ASSERT_EQ(end_form(coordinator, phone_of(credential).id), 303);
    EXPECT_EQ(upload(sample_report(3), credential, &elsewhere), replies::kNotStoredCredential);
    EXPECT_EQ(download(credential, &elsewhere), replies::kNoReport);
    // The third report must not have arrived, so the second is still the current one.
    EXPECT_EQ(*m_storage->report(m_ana), sample_report(2));
}

// A put-back adds an entry and leaves the older ones alone: three uploads and one put-back make
// four entries, and undoing it makes five. That is why it can be undone by the same form.
TEST_P(StudentChangesTest, ARecordPutBackIsTheCurrentReportAndANewEntryThatCanBeUndone)
{
    const std::string credential = sign_in();
    m_server->write_issued_credentials();
    for (int seed : { 1, 2, 3 }) {
        ASSERT_EQ(upload(sample_report(seed), credential), replies::kStored);
    }
    StaffBrowser coordinator(m_server->port(), kCoordinator);
    // Finds the entry by its values and posts the restore form as the coordinator. If several
    // entries hold the same values, the last one is taken: by the third call, report 1 stands in
    // the first and fourth entries, and the fourth is used.
    const auto put_back = [&](const Report& wanted) {
        std::int64_t entry = 0;
        for (const HistoryEntry& e : m_storage->history(m_ana)) {
            if (e.values == wanted) {
                entry = e.id;
            }
        }
        const std::string page = coordinator.page(m_page);
        // The page has to offer this entry before it is posted, so the test uses only what staff
        // can really choose. With no matching entry the number stays 0 and this check fails.
        EXPECT_NE(page.find("name=\"entrada\" value=\"" + std::to_string(entry) + "\""), std::string::npos);
        return coordinator.post("/painel/aluno/restaurar?id=" + std::to_string(m_ana),
            { { "csrf", StaffBrowser::token_in(page) }, { "entrada", std::to_string(entry) } });
    };
    ASSERT_EQ(put_back(sample_report(1)), 303);
    EXPECT_NE(staff_action().find(kCoordinator), std::string::npos);
    auto history = m_storage->history(m_ana);
    ASSERT_EQ(history.size(), 4u);
    // The new entry stands at the end of the history, since the list runs from oldest to newest.
    EXPECT_EQ(history.back().values, sample_report(1));
    EXPECT_EQ(*m_storage->report(m_ana), sample_report(1));
    EXPECT_NE(download(credential), replies::kNoReport);

    // Undone the same way: the report of before the put-back is the current one again.
    ASSERT_EQ(put_back(sample_report(3)), 303);
    history = m_storage->history(m_ana);
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(*m_storage->report(m_ana), sample_report(3));

    // The phone's next upload is judged against the put-back, as it was just stored.
    ASSERT_EQ(put_back(sample_report(1)), 303);
    // Claims 3600 seconds more than the report put back a moment ago, which is refused as
    // implausible, while 30 seconds more is accepted below. Both start from report 1, although the
    // phone itself last sent report 3, so the comparison must use the put-back and the time it was
    // stored.
    const std::string reply = upload(played_on(sample_report(1), 3600), credential);
    EXPECT_EQ(reply, replies::kNotStoredImplausible);
    EXPECT_EQ(upload(played_on(sample_report(1), 30), credential), replies::kStored);
}

// Sends both forms with a missing, foreign or made-up token and from the wrong role, expects 403
// each time, and then repeats them correctly.
TEST_P(StudentChangesTest, WithoutTheFormsTokenOrAsATeacherNothingChanges)
{
    const std::string credential = sign_in();
    m_server->write_issued_credentials();
    ASSERT_EQ(upload(sample_report(1), credential), replies::kStored);
    ASSERT_EQ(upload(sample_report(2), credential), replies::kStored);
    // The phone and entry numbers are real ones of this student, so a refusal cannot come from a
    // number that does not exist.
    const std::string phone = std::to_string(phone_of(credential).id);
    // The older of two entries, so a restore that slipped through would change the current report
    // from 2 to 1.
    const std::string entry = std::to_string(m_storage->history(m_ana).front().id);
    StaffBrowser coordinator(m_server->port(), kCoordinator);
    StaffBrowser teacher(m_server->port(), kTeacher);
    const std::string own = StaffBrowser::token_in(coordinator.page(m_page));
    const std::string teachers = StaffBrowser::token_in(teacher.page(m_page));
    const std::string ana = "?id=" + std::to_string(m_ana);

    // Each row changes one thing about a request that would otherwise work. The teacher's token is
    // sent in the coordinator's session to show that a token belongs to one session. The staff
    // pointers refer to the two browsers above, which outlive the table.
    const struct {
        const char* what;
        StaffBrowser* staff;
        std::string target;
        Fields form;
    } cases[] = {
        { "no token", &coordinator, "/painel/aluno/encerrar-aparelho" + ana, { { "aparelho", phone } } },
        { "the teacher's token", &coordinator, "/painel/aluno/encerrar-aparelho" + ana,
            { { "csrf", teachers }, { "aparelho", phone } } },
        { "a teacher", &teacher, "/painel/aluno/encerrar-aparelho" + ana,
            { { "csrf", teachers }, { "aparelho", phone } } },
        { "no token", &coordinator, "/painel/aluno/restaurar" + ana, { { "entrada", entry } } },
        { "a made-up token", &coordinator, "/painel/aluno/restaurar" + ana,
            { { "csrf", std::string(64, 'a') }, { "entrada", entry } } },
        { "a teacher", &teacher, "/painel/aluno/restaurar" + ana, { { "csrf", teachers }, { "entrada", entry } } },
    };
    // The state is read again after every case, so a request that answered 403 but still wrote
    // something would be caught at the row that did it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.target);
        EXPECT_EQ(c.staff->post(c.target, c.form), 403);
        EXPECT_FALSE(phone_of(credential).ended_at);
        EXPECT_EQ(m_storage->history(m_ana).size(), 2u);
        EXPECT_EQ(*m_storage->report(m_ana), sample_report(2));
    }
    // The same forms with the coordinator's own token do change it, so the refusals were the
    // token's and the role's.
    EXPECT_EQ(coordinator.post("/painel/aluno/restaurar" + ana, { { "csrf", own }, { "entrada", entry } }), 303);
    EXPECT_EQ(
        coordinator.post("/painel/aluno/encerrar-aparelho" + ana, { { "csrf", own }, { "aparelho", phone } }), 303);
}

// The write itself leaves out the reports of ended phones, whether a batch names each student
// once (one statement) or some twice (row by row), and stores the others.
TEST_P(StudentChangesTest, AWriteLeavesOutOnlyTheReportsOfEndedPhones)
{
    const std::string ended = sign_in();
    const std::string live = sign_in();
    m_server->write_issued_credentials();
    // The ids are looked up before the ending, because the batches below name phones by id and not
    // by credential.
    const std::int64_t ended_phone = phone_of(ended).id;
    const std::int64_t live_phone = phone_of(live).id;
    ASSERT_TRUE(m_storage->end_phone(m_ana, ended_phone, 1));
    const std::int64_t bruno = m_storage->student_by_matricula("20231002")->id;

    // The last value of each row is the phone that sent the report. Bruno's 0 stands for no phone,
    // and such a report is stored.
    const std::vector<StoredReport> once
        = { { m_ana, sample_report(1), 0, ended_phone }, { bruno, sample_report(2), 0, 0 } };
    // The return value lists the phones whose reports were left out, so the caller can tell a
    // partial write from a full one.
    EXPECT_EQ(m_storage->store_reports(once), std::vector<std::int64_t> { ended_phone });
    EXPECT_FALSE(m_storage->report(m_ana));
    EXPECT_EQ(*m_storage->report(bruno), sample_report(2));

    // Ana appears twice, and the ended phone's report comes second. If it were stored, it would
    // replace report 3 with report 4, and the check on her current report would fail.
    const std::vector<StoredReport> twice = { { m_ana, sample_report(3), 0, live_phone },
        { m_ana, sample_report(4), 0, ended_phone }, { bruno, sample_report(5), 0, 0 } };
    EXPECT_EQ(m_storage->store_reports(twice), std::vector<std::int64_t> { ended_phone });
    EXPECT_EQ(*m_storage->report(m_ana), sample_report(3));
    // One entry in all: neither the first batch nor the ended phone's row of the second left a
    // trace in her history.
    EXPECT_EQ(m_storage->history(m_ana).size(), 1u);
    EXPECT_EQ(*m_storage->report(bruno), sample_report(5));
}

// The student in the address and the phone or entry in the form must go together: a number
// of another student's changes nothing of either.
TEST_P(StudentChangesTest, AnotherStudentsPhoneOrEntryIsNotFoundUnderHerName)
{
    // Here ana is her phone's credential and not her id, which the fixture holds in m_ana.
    const std::string ana = sign_in();
    m_server->write_issued_credentials();
    ASSERT_EQ(upload(sample_report(1), ana), replies::kStored);
    ASSERT_EQ(upload(sample_report(2), ana), replies::kStored);
    const std::int64_t bruno = m_storage->student_by_matricula("20231002")->id;
    auto http = m_server->client();
    // Bruno's sign-in is written out because sign_in() has Ana's number built in.
    Fields form = { { "myform_hash", "tvk-demo-r12" }, { "Matricula", "20231002" }, { "Email", "" } };
    const auto checked = post_form(http, kStudentCheckPath, form);
    ASSERT_TRUE(checked);
    m_server->write_issued_credentials();
    const std::string his = nlohmann::json::parse(checked->body).at(kCredentialField);
    ASSERT_EQ(exchange(kUploadPath, upload_form("20231002", "", sample_report(3)), his), replies::kStored);
    const std::string his_phone = std::to_string(m_storage->phones_of(bruno).front().id);
    const std::string his_entry = std::to_string(m_storage->history(bruno).front().id);

    StaffBrowser coordinator(m_server->port(), kCoordinator);
    // The token and the role are right, so the 404s below can only mean that the phone or entry
    // does not belong to the student in the address. A wrong token would have given 403.
    const std::string token = StaffBrowser::token_in(coordinator.page(m_page));
    const std::string under_ana = "?id=" + std::to_string(m_ana);
    EXPECT_EQ(coordinator.post(
                  "/painel/aluno/encerrar-aparelho" + under_ana, { { "csrf", token }, { "aparelho", his_phone } }),
        404);
    EXPECT_EQ(
        coordinator.post("/painel/aluno/restaurar" + under_ana, { { "csrf", token }, { "entrada", his_entry } }), 404);
    EXPECT_FALSE(m_storage->phones_of(bruno).front().ended_at);
    EXPECT_EQ(*m_storage->report(m_ana), sample_report(2));
    EXPECT_EQ(m_storage->history(m_ana).size(), 2u);
    // His phone still stores a report, so the refused form did not end it in practice either.
    EXPECT_EQ(exchange(kUploadPath, upload_form("20231002", "", sample_report(4)), his), replies::kStored);
}

INSTANTIATE_TEST_SUITE_P(Engines, StudentChangesTest, ::testing::ValuesIn(kEngines));

// Against the service's own binary: a phone ended by another process on the same database (a
// second instance, an admin) while the service has it at hand.
TEST(StudentChangesFault, AnEndedPhonesNextUploadIsRefusedAndItsProgressStaysOnThePhone)
{
    // Declared first and so destroyed last, after the service and the storage that use the
    // database file in it.
    TempDir dir;
    const std::string db = "sqlite:" + (dir.path() / "school.db").string();
    // This process fills the database before the service starts, and later acts as the second
    // process that changes it.
    const auto storage = open_storage(db);
    seed_demo(*storage);
    ServiceProcess service(db);
    // Builds an upload's body from the form's fields and the credential, much as exchange() does
    // for the tests inside one process.
    const auto body = [](Fields fields, const std::string& credential) {
        fields.emplace_back(kCredentialField, credential);
        return form_body(fields);
    };
    auto reply = http_request(service.port(), "POST", kStudentCheckPath,
        form_body({ { "myform_hash", "tvk-demo-r12" }, { "Matricula", kAna }, { "Email", "" } }));
    ASSERT_TRUE(reply);
    // Unlike sign_in(), this throws if the reply has no credential, which ends the test at once.
    const std::string credential = nlohmann::json::parse(reply->body).at(kCredentialField);
    const std::int64_t ana = storage->student_by_matricula(kAna)->id;
    // The credential reaches the database shortly after the sign-in's reply.
    std::vector<PhoneRecord> phones;
    // There is no fixture call here to write the waiting credentials in another process, so the
    // phone is awaited for up to 250 times 20 ms, about five seconds.
    for (int tries = 0; tries < 250 && phones.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        phones = storage->phones_of(ana);
    }
    ASSERT_EQ(phones.size(), 1u);
    // This upload makes the service check the credential and find it valid, so that it has the
    // phone at hand when the ending happens behind its back.
    reply
        = http_request(service.port(), "POST", kUploadPath, body(upload_form(kAna, "", sample_report(1)), credential));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->body, replies::kStored);

    // Goes straight to the database; the service gets no request that could tell it about the
    // change.
    ASSERT_TRUE(storage->end_phone(ana, phones.front().id, 1));
    reply
        = http_request(service.port(), "POST", kUploadPath, body(upload_form(kAna, "", sample_report(2)), credential));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, replies::kNotStoredCredential);
    // Checked apart from the reply constant: the refusal must not contain the words for a saved
    // report, even if the constant's text were changed.
    EXPECT_EQ(reply->body.find("relatório salvo!"), std::string::npos);
    EXPECT_EQ(*storage->report(ana), sample_report(1));
    EXPECT_EQ(storage->history(ana).size(), 1u);
    // The service's log must record the refusal as well, both as the state of the credential and
    // as the outcome of the request.
    EXPECT_NE(service.errors().find("\"credential\":\"refused\""), std::string::npos) << service.errors();
    EXPECT_NE(service.errors().find("\"outcome\":\"credential_refused\""), std::string::npos) << service.errors();
}

} // namespace
} // namespace tavrosk::test

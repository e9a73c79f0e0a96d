// The real service on a loopback port, spoken to as the app speaks to it.
#include "server_test_support.h"

#include "server/admin/demo_seed.h"
#include "server/transport/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

// Runs the HTTP service against a demo database on each engine in kEngines and checks the replies
// together with what ends up in storage. SetUp starts the server, client() opens connections to
// it, and m_storage is shared by server and tests, so a test can prepare rows or read back results
// without going through HTTP. Form tests build a list of fields, change it with with() or
// without(), and post it to one of the service's paths. The server must be running before client()
// is called, and the folding test stops it first to prepare old history.
constexpr const char* kReportToken = "tvk-demo-r12";
// The two tokens are not interchangeable: upload, download and student check expect kReportToken,
// while the e-mail check expects this one. Several cases send the other path's token and expect a
// refusal.
constexpr const char* kEmailToken = "tvk-mail10";
// Ana is matricula 20231001 and index 0 of demo_students(), Carla is index 2. The upload cases
// name students by these positions, so reordering the demo data breaks them.
constexpr const char* kAna = "ana.souza@alunos.tavrosk.example";
constexpr const char* kCarla = "carla.dias@alunos.tavrosk.example";

class SchoolServerTest : public DemoServerTest {
protected:
    // A skip raised in the base SetUp only returns from that function, so it has to be asked for
    // here. Without the check, serve() would run for a test that has already been skipped.
    void SetUp() override
    {
        DemoServerTest::SetUp();
        if (IsSkipped())
            return;
        serve();
    }

    // Needs a live m_server, so it must not be called between m_server.reset() and the start of a
    // new server.
    httplib::Client client() { return m_server->client(); }

    // Every demo student's stored report (absent ones as nullopt), to see what a request changed.
    std::vector<std::optional<Report>> all_reports()
    {
        std::vector<std::optional<Report>> reports;
        for (const auto& s : demo_students()) {
            const auto student = find_student(*m_storage, s.matricula, s.email.value_or(""));
            reports.push_back(m_storage->report(student->id));
        }
        return reports;
    }
};

// Takes the form by value, so the caller's copy stays usable for the next case. The first field of
// that name is overwritten in place; if there is none, the field is added at the end, which is how
// a credential gets into an upload form.
Fields with(Fields fields, const std::string& name, const std::string& value)
{
    for (auto& field : fields) {
        if (field.first == name) {
            field.second = value;
            return fields;
        }
    }
    fields.emplace_back(name, value);
    return fields;
}

// Works on a copy like with(), but removes every field of that name, and a name that is absent
// leaves the form as it was.
Fields without(Fields fields, const std::string& name)
{
    std::erase_if(fields, [&](const auto& field) { return field.first == name; });
    return fields;
}

TEST_P(SchoolServerTest, HealthCheckAnswersOk)
{
    auto http = client();
    const auto res = http.Get("/healthz");
    // httplib's result is empty when no reply arrived, and reading status or body from it would
    // then be invalid, so this has to be a fatal check.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok");
}

// A matricula that is given decides alone: an unknown one is refused even beside a known e-mail.
// An empty one, or one of a single character such as "9", lets the e-mail decide. Refusals over
// the token, the form or the student differ in their text and not in their status.
TEST_P(SchoolServerTest, UploadStoresOnlyForAKnownStudentWithAValidForm)
{
    // The values must differ from Report {}, the state each case starts from, or a stored upload
    // would look like none. Among the bad numbers, 2147483648 is one more than a signed 32-bit
    // integer can hold.
    const Report values = sample_report(4);
    const Fields ana = upload_form("20231001", "", values);
    const struct {
        const char* what;
        Fields form;
        // Empty means that no student's report may change.
        std::optional<std::size_t> stored_for; // index into demo_students()
        std::string_view reply;
    } cases[] = {
        { "by matricula", ana, 0, replies::kStored },
        { "by e-mail", upload_form("", kCarla, values), 2, replies::kStored },
        { "by e-mail, other case", upload_form("", "Carla.Dias@Alunos.Tavrosk.Example", values), 2, replies::kStored },
        { "1-char matricula: by e-mail", upload_form("9", kCarla, values), 2, replies::kStored },
        { "accented e-mail", upload_form("", "joão.silva@alunos.tavrosk.example", values), 4, replies::kStored },
        { "unknown matricula", upload_form("99999999", "", values), std::nullopt, replies::kNotStoredUnknownStudent },
        { "unknown matricula, known e-mail", upload_form("99999999", kAna, values), std::nullopt,
            replies::kNotStoredUnknownStudent },
        { "nobody named", upload_form("", "", values), std::nullopt, replies::kNotStoredUnknownStudent },
        { "wrong token", with(ana, "myform_hash", "tvk-demo-r13"), std::nullopt, replies::kNotStoredBadToken },
        { "e-mail token", with(ana, "myform_hash", kEmailToken), std::nullopt, replies::kNotStoredBadToken },
        { "no token", without(ana, "myform_hash"), std::nullopt, replies::kNotStoredBadToken },
        { "download app_id", with(ana, "app_id", "8"), std::nullopt, replies::kNotStoredInvalidForm },
        { "no app_id", without(ana, "app_id"), std::nullopt, replies::kNotStoredInvalidForm },
        { "no Matricula field", without(ana, "Matricula"), std::nullopt, replies::kNotStoredInvalidForm },
        { "a number missing", without(ana, "CP_PontosU"), std::nullopt, replies::kNotStoredInvalidForm },
        { "a number empty", with(ana, "Games_TempoC", ""), std::nullopt, replies::kNotStoredInvalidForm },
        { "a number not integer", with(ana, "Games_TempoC", "1.5"), std::nullopt, replies::kNotStoredInvalidForm },
        { "a number too big", with(ana, "AR_TempoA", "2147483648"), std::nullopt, replies::kNotStoredInvalidForm },
        { "a number with SQL", with(ana, "CP_Feitas", "1; DELETE FROM reports"), std::nullopt,
            replies::kNotStoredInvalidForm },
        { "SQL in Matricula", upload_form("20231001' OR '1'='1", "", values), std::nullopt,
            replies::kNotStoredUnknownStudent },
        { "SQL in Email", upload_form("", "x' OR email_key LIKE '%", values), std::nullopt,
            replies::kNotStoredUnknownStudent },
        { "non-UTF-8 Matricula", upload_form("2023\xFF\xFE", "", values), std::nullopt,
            replies::kNotStoredUnknownStudent },
        { "non-UTF-8 Email", upload_form("", std::string(kAna) + "\xC3", values), std::nullopt,
            replies::kNotStoredUnknownStudent },
        { "field twice",
            [&] {
                Fields f = ana;
                // with() would overwrite the existing field, so the second copy is appended
                // directly to get the name into the form twice.
                f.emplace_back("Games_Feitas", "3");
                return f;
            }(),
            std::nullopt, replies::kNotStoredInvalidForm },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Start each case from no stored reports (long ago, so any time spent since is plausible).
        for (const auto& s : demo_students()) {
            const auto student = find_student(*m_storage, s.matricula, s.email.value_or(""));
            // A zero report is stored for everyone, so a value left by the previous case cannot
            // pass for this one's result.
            const StoredReport zero[] = { { student->id, Report {}, 1 } };
            m_storage->store_reports(zero);
        }
        auto http = client();
        const auto res = post_form(http, kUploadPath, c.form);
        ASSERT_TRUE(res);
        // Refused uploads answer 200 as well; only the body tells the outcomes apart.
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, c.reply);
        const auto after = all_reports();
        for (std::size_t i = 0; i < after.size(); ++i) {
            // An empty optional equals no index, so a refused case expects zeros for every
            // student. With stored_for 2, student 2 must hold the uploaded values and all the
            // others still zeros, which also catches a report stored for the wrong student.
            const Report expected = c.stored_for == i ? values : Report {};
            EXPECT_EQ(after[i], expected) << "student " << i;
        }
    }
}

TEST_P(SchoolServerTest, StoredReplyIsWhatTheAppTakesForStored)
{
    // The app compares the 16 characters after the first one with "relatório salvo!".
    const std::u32string stored = U"\nrelatório salvo!";
    EXPECT_EQ(replies::kStored, "\nrelatório salvo!");
    // Counts characters and not bytes: the newline and the 16 that follow make 17, while the UTF-8
    // text takes 18 bytes because "ó" needs two.
    EXPECT_EQ(character_count(replies::kStored), stored.size());
    for (const auto refusal : { replies::kNotStoredBadToken, replies::kNotStoredInvalidForm,
             replies::kNotStoredUnknownStudent, replies::kNotStoredFailure }) {
        // Skips the first character just as the app does, so a refusal may start with anything but
        // must not continue like the stored reply.
        EXPECT_FALSE(refusal.substr(1).starts_with("relatório salvo!")) << refusal;
    }
}

TEST_P(SchoolServerTest, DownloadReturnsExactlyTheUploadedValues)
{
    const Report values = sample_report(7);
    auto http = client();
    const auto up = post_form(http, kUploadPath, upload_form("20231002", "", values));
    ASSERT_TRUE(up);
    // Fatal, because the downloads below compare against this upload and mean nothing if it was
    // not stored.
    ASSERT_EQ(up->body, replies::kStored);

    // Bruno signs in by e-mail on another phone: same student, same report.
    for (const Fields& form :
        { Fields { { "myform_hash", kReportToken }, { "app_id", "8" }, { "matricula", "20231002" }, { "email", "" } },
            Fields { { "myform_hash", kReportToken }, { "app_id", "8" }, { "matricula", "" },
                { "email", "bruno.lima@alunos.tavrosk.example" } } }) {
        const auto res = post_form(http, kDownloadPath, form);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        // A student's progress: kept by no cache, read as nothing but JSON.
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
        const auto reply = nlohmann::json::parse(res->body);
        ASSERT_TRUE(reply.is_array());
        ASSERT_EQ(reply.size(), 1u);
        const auto& object = reply[0];
        const auto fields = report_fields();
        // The equal count, together with the lookup of each name below, also rules out members the
        // app does not expect.
        ASSERT_EQ(object.size(), fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            ASSERT_TRUE(object.contains(fields[i].download_name)) << fields[i].download_name;
            const auto& member = object[fields[i].download_name];
            // Numbers travel as JSON strings: a stored 12 has to arrive as "12", so a bare number
            // fails here.
            ASSERT_TRUE(member.is_string()) << fields[i].download_name;
            EXPECT_EQ(member.get<std::string>(), std::to_string(values[i])) << fields[i].download_name;
        }
    }
}

// A known student with nothing stored and an unknown student get the same "[{}]" with status 200,
// so the reply does not reveal whether the matricula exists. Only a missing or wrong token changes
// the status.
TEST_P(SchoolServerTest, DownloadWithoutAStoredReport)
{
    const struct {
        const char* what;
        Fields form;
        int status;
        // Compared for status 200 only; the empty text in the 403 rows is not checked.
        std::string body;
    } cases[] = {
        { "known, nothing stored",
            { { "myform_hash", kReportToken }, { "app_id", "8" }, { "matricula", "20231001" }, { "email", "" } }, 200,
            "[{}]" },
        { "unknown", { { "myform_hash", kReportToken }, { "app_id", "8" }, { "matricula", "424242" }, { "email", "" } },
            200, "[{}]" },
        { "upload's field names", { { "myform_hash", kReportToken }, { "app_id", "8" }, { "Matricula", "20231001" } },
            200, "[{}]" },
        { "SQL",
            { { "myform_hash", kReportToken }, { "app_id", "8" }, { "matricula", "' OR 1=1 --" }, { "email", "" } },
            200, "[{}]" },
        { "non-UTF-8",
            { { "myform_hash", kReportToken }, { "app_id", "8" }, { "matricula", "" }, { "email", "\xFF@x" } }, 200,
            "[{}]" },
        { "wrong token",
            { { "myform_hash", "tvk-demo-r1x" }, { "app_id", "8" }, { "matricula", "20231001" }, { "email", "" } }, 403,
            "" },
        { "no token", { { "app_id", "8" }, { "matricula", "20231001" }, { "email", "" } }, 403, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto http = client();
        const auto res = post_form(http, kDownloadPath, c.form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(res->body, c.body);
        }
    }
}

// Covers both sign-in checks. On the student path the number wins over the e-mail: Ana's number
// with Carla's address gives Ana, and an unknown number with Ana's address gives nobody. The
// e-mail path ignores a Matricula field altogether, and needs the whole address, not just its
// domain.
TEST_P(SchoolServerTest, AccountChecks)
{
    const struct {
        const char* what;
        const char* path;
        Fields form;
        int status;
        const char* name; // nullptr: the 25-character not-found reply
    } cases[] = {
        { "student by matricula", kStudentCheckPath,
            { { "myform_hash", kReportToken }, { "Matricula", "20231004" }, { "Email", "" } }, 200, "Davi" },
        { "student by e-mail", kStudentCheckPath,
            { { "myform_hash", kReportToken }, { "Matricula", "" }, { "Email", kCarla } }, 200, "Carla" },
        { "student, number wins", kStudentCheckPath,
            { { "myform_hash", kReportToken }, { "Matricula", "20231001" }, { "Email", kCarla } }, 200, "Ana" },
        { "student unknown", kStudentCheckPath,
            { { "myform_hash", kReportToken }, { "Matricula", "20239999" }, { "Email", kAna } }, 200, nullptr },
        { "student nothing typed", kStudentCheckPath,
            { { "myform_hash", kReportToken }, { "Matricula", "" }, { "Email", "" } }, 200, nullptr },
        { "student SQL", kStudentCheckPath,
            { { "myform_hash", kReportToken }, { "Matricula", "x' OR '1'='1" }, { "Email", "" } }, 200, nullptr },
        { "student non-UTF-8", kStudentCheckPath,
            { { "myform_hash", kReportToken }, { "Matricula", "2023\xC0\xAF" }, { "Email", "" } }, 200, nullptr },
        { "student wrong token", kStudentCheckPath,
            { { "myform_hash", kEmailToken }, { "Matricula", "20231004" }, { "Email", "" } }, 403, nullptr },
        { "e-mail known", kEmailCheckPath, { { "myform_hash", kEmailToken }, { "Email", kAna } }, 200, "Ana" },
        { "e-mail accented", kEmailCheckPath,
            { { "myform_hash", kEmailToken }, { "Email", "joão.silva@alunos.tavrosk.example" } }, 200, "João" },
        { "e-mail ignores Matricula", kEmailCheckPath,
            { { "myform_hash", kEmailToken }, { "Matricula", "20231001" }, { "Email", "x@y" } }, 200, nullptr },
        { "e-mail unknown", kEmailCheckPath,
            { { "myform_hash", kEmailToken }, { "Email", "zz@alunos.tavrosk.example" } }, 200, nullptr },
        { "e-mail domain only", kEmailCheckPath,
            { { "myform_hash", kEmailToken }, { "Email", "@alunos.tavrosk.example" } }, 200, nullptr },
        { "e-mail SQL", kEmailCheckPath, { { "myform_hash", kEmailToken }, { "Email", "' OR ''='" } }, 200, nullptr },
        { "e-mail no field", kEmailCheckPath, { { "myform_hash", kEmailToken } }, 200, nullptr },
        { "e-mail report token", kEmailCheckPath, { { "myform_hash", kReportToken }, { "Email", kAna } }, 403,
            nullptr },
        { "e-mail no token", kEmailCheckPath, { { "Email", kAna } }, 403, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto http = client();
        const auto res = post_form(http, c.path, c.form);
        ASSERT_TRUE(res);
        // Fatal, since the parsing below would throw on the body of an unexpected refusal.
        ASSERT_EQ(res->status, c.status);
        if (c.status != 200) {
            continue;
        }
        if (!c.name) {
            EXPECT_EQ(res->body, replies::kStudentNotFound);
            EXPECT_EQ(character_count(res->body), 25u); // characters; it is 27 bytes
            continue;
        }
        // The record of a found student must not happen to be 25 characters long, so that length
        // alone is enough to tell it from the not-found reply.
        EXPECT_NE(character_count(res->body), 25u);
        const auto reply = nlohmann::json::parse(res->body);
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply.at("name"), c.name);
        for (const char* member : { "full_name", "course_name", "email" }) {
            // A null fails here as well, so a value the student lacks still has to be sent as a
            // string; at() throws if the member is left out.
            EXPECT_TRUE(reply.at(member).is_string()) << member;
        }
    }
}

TEST_P(SchoolServerTest, StudentCheckRepliesWithTheRecord)
{
    auto http = client();
    // The address is typed in capitals, including "Ã", so matching has to ignore case beyond
    // ASCII. The reply is expected to show the address as stored, in lower case, not as typed.
    const auto res = post_form(http, kStudentCheckPath,
        { { "myform_hash", kReportToken }, { "Matricula", "" }, { "Email", "JOÃO.SILVA@alunos.tavrosk.example" } });
    ASSERT_TRUE(res);
    auto reply = nlohmann::json::parse(res->body);
    // Beside the record, the credential issued to the phone (its own tests are elsewhere).
    ASSERT_TRUE(reply.contains(kCredentialField));
    EXPECT_EQ(reply.at(kCredentialField).get<std::string>().size(), 64u);
    // Removed after its presence and length are checked, so that the comparison below is exact and
    // fails on any further member.
    reply.erase(kCredentialField);
    EXPECT_EQ(reply,
        (nlohmann::json { { "name", "João" }, { "full_name", "João Silva" }, { "course_name", "Teens 2" },
            { "email", "joão.silva@alunos.tavrosk.example" } }));
}

TEST_P(SchoolServerTest, BranchListRowsHaveNineTexts)
{
    auto http = client();
    const auto res = http.Get(kBranchPath);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const auto rows = nlohmann::json::parse(res->body);
    const auto expected = demo_branches();
    // Fatal, because both lists are indexed by the same i below.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 9u);
        for (std::size_t k = 0; k < 9; ++k) {
            // Rows carry no names, so position is the whole contract: text k must come from the
            // branch member that kBranchFields[k] points to.
            EXPECT_EQ(rows[i][k].get<std::string>(), expected[i].*kBranchFields[k]);
        }
    }
    // Literal values pin the column order on their own. If kBranchFields were reordered and the
    // server used it too, the loop above would still agree with itself, but these lines would
    // fail.
    EXPECT_EQ(rows[0][5], "SP");
    EXPECT_EQ(rows[0][6], "Santos");
    EXPECT_EQ(rows[0][7], "Centro");
    EXPECT_EQ(rows[0][8], "Filial");
    EXPECT_EQ(rows[9][7], "Água Verde");
    EXPECT_EQ(rows[9][8], "Escola Parceira");
}

TEST_P(SchoolServerTest, RefusesBodiesOver64KiB)
{
    auto http = client();
    const Fields form = upload_form("20231001", "", sample_report(1));
    const std::string body = form_body(form);
    // "&pad=" is 5 bytes, so body + 5 + (65536 - body - 5) comes to exactly 65536. The form must
    // be shorter than 65531 bytes, or the unsigned subtraction wraps round. The extra field is one
    // the server has to ignore for the upload to be stored.
    const std::string near_limit = body + "&pad=" + std::string(64 * 1024 - body.size() - 5, 'x');
    ASSERT_EQ(near_limit.size(), 64u * 1024u);
    auto res = http.Post(kUploadPath, near_limit, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, replies::kStored);

    // One byte more, 65537, crosses the limit.
    res = http.Post(kUploadPath, near_limit + "x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    // The same limit has to hold on another path, whatever the body contains.
    res = http.Post(kStudentCheckPath, std::string(200 * 1024, 'a'), "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
}

TEST_P(SchoolServerTest, AcceptsMultipartForms)
{
    auto http = client();
    httplib::MultipartFormDataItems items;
    for (const auto& [name, value] : upload_form("", kAna, sample_report(9))) {
        // The empty file name and content type make each item a plain form field rather than a
        // file.
        items.push_back({ name, value, "", "" });
    }
    const auto res = http.Post(kUploadPath, items);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, replies::kStored);
    // Uploaded by e-mail but read back by matricula, which shows that both lead to the same
    // student.
    EXPECT_EQ(m_storage->report(m_storage->student_by_matricula("20231001")->id), sample_report(9));
}

TEST_P(SchoolServerTest, LogsOneLinePerRequestWithoutSecrets)
{
    auto http = client();
    // The replies are dropped on purpose, as this test looks only at the log. Between them the
    // requests carry both tokens, a wrong token, a matricula and an e-mail address.
    post_form(http, kUploadPath, upload_form("20231001", "", sample_report(1)));
    post_form(http, kEmailCheckPath, { { "myform_hash", kEmailToken }, { "Email", kAna } });
    post_form(
        http, kDownloadPath, { { "myform_hash", "wrong-token!" }, { "app_id", "8" }, { "matricula", "20231001" } });
    http.Get("/healthz");
    // Puts a token in the query string. The expected path below has no query, so the server must
    // cut it off before logging, for a 404 too.
    http.Get("/no/such/path?myform_hash=tvk-demo-r12");
    const auto lines = m_server->log_lines(5);
    ASSERT_EQ(lines.size(), 5u);
    const struct {
        const char* method;
        const char* path;
        int status;
    } expected[] = { { "POST", kUploadPath, 200 }, { "POST", kEmailCheckPath, 200 }, { "POST", kDownloadPath, 403 },
        { "GET", "/healthz", 200 }, { "GET", "/no/such/path", 404 } };
    // httplib writes a request's line after its reply, so a quick next request may log first:
    // every expected line must be there once, in any order.
    std::vector<bool> matched(lines.size(), false);
    for (const auto& want : expected) {
        bool found = false;
        for (std::size_t i = 0; i < lines.size() && !found; ++i) {
            const auto line = nlohmann::json::parse(lines[i]);
            // A line already claimed is passed over, so two equal lines cannot be met by one, and
            // one line cannot satisfy two expectations.
            if (!matched[i] && line.at("method") == want.method && line.at("path") == want.path
                && line.at("status") == want.status) {
                matched[i] = found = true;
                EXPECT_TRUE(line.at("ms").is_number()) << lines[i];
            }
        }
        EXPECT_TRUE(found) << want.method << " " << want.path << " " << want.status;
    }
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        for (const char* secret : { kReportToken, kEmailToken, "wrong-token!", "20231001", "ana.souza" }) {
            // Searches the raw text of the line, so a secret is found whichever member it sits in.
            EXPECT_EQ(line.find(secret), std::string::npos) << secret;
        }
    }
}

TEST_P(SchoolServerTest, ConcurrentUploadsAreAllStored)
{
    const auto students = demo_students();
    std::vector<std::thread> threads;
    std::atomic<int> stored { 0 };
    // More clients than server threads, all connecting at once.
    for (int t = 0; t < 40; ++t) {
        // t is copied because the loop goes on changing it while the thread runs. The other locals
        // are shared by reference and outlive the threads, which are joined before the function
        // ends.
        threads.emplace_back([&, t] {
            auto http = client();
            // There are more threads than students, so several write to the same one at the same
            // time. With 8 students, for example, threads 3, 11, 19, 27 and 35 would all write to
            // student 3.
            const auto& s = students[static_cast<std::size_t>(t) % students.size()];
            for (int i = 0; i < 5; ++i) {
                // The thread's number is the seed of its report, so the surviving values later
                // tell which thread wrote them.
                const auto res
                    = post_form(http, kUploadPath, upload_form(s.matricula, s.email.value_or(""), sample_report(t)));
                if (res && res->body == replies::kStored) {
                    ++stored;
                } else {
                    // Records the failure without ending the thread, so its remaining uploads are
                    // still sent.
                    ADD_FAILURE() << "request " << i << ": " << (res ? res->body : httplib::to_string(res.error()));
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 40 threads with 5 uploads each; any refused or lost request leaves the count short.
    EXPECT_EQ(stored, 200);
    // Each student's report is one whole upload of one of the threads that wrote it.
    for (std::size_t i = 0; i < students.size(); ++i) {
        const auto report = all_reports()[i];
        ASSERT_TRUE(report);
        const int seed = seed_of(*report);
        // The seed is the writer's thread number, and its remainder is the student that thread
        // uploads for. A mismatch means that a report landed on the wrong student.
        EXPECT_EQ(static_cast<std::size_t>(seed) % students.size(), i);
        // Rebuilds the whole report from its seed, so a row mixed from two uploads fails even if
        // its seed looks right.
        EXPECT_EQ(*report, sample_report(seed));
    }
}

TEST_P(SchoolServerTest, SeesStudentsAddedByAnAdminCommandWhileServing)
{
    auto http = client();
    const Fields check = { { "myform_hash", kReportToken }, { "Matricula", "20239001" }, { "Email", "" } };
    // Asks before the student exists, so a server that remembered this miss would fail the second
    // check.
    auto res = post_form(http, kStudentCheckPath, check);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, replies::kStudentNotFound);

    // What an admin command in another process does: its own connections to the same database.
    const auto admin = m_db->open();
    const StudentInput added[] = { { "20239001", std::string("nina@alunos.tavrosk.example"), "Nina", std::nullopt,
        std::nullopt, std::nullopt } };
    // Fatal, because with a conflict Nina might not be in the database and the checks below would
    // fail for a misleading reason.
    ASSERT_TRUE(admin->upsert_students(added).conflicts.empty());

    res = post_form(http, kStudentCheckPath, check);
    ASSERT_TRUE(res);
    const auto reply = nlohmann::json::parse(res->body);
    EXPECT_EQ(reply.at("name"), "Nina");
    // Nina now holds the credential of this sign-in, which her uploads carry.
    res = post_form(http, kUploadPath,
        with(upload_form("20239001", "", sample_report(5)), kCredentialField, reply.at(kCredentialField)));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, replies::kStored);
}

TEST_P(SchoolServerTest, ASecondServerCannotTakeABusyPort)
{
    ServerSettings settings;
    settings.port = m_server->port();
    SchoolServer second(*m_storage, settings, [](std::string_view) {});
    // Sharing a port is possible with socket options such as SO_REUSEPORT, and requests could then
    // be split between two servers. bind() has to throw instead.
    EXPECT_THROW(second.bind(), std::runtime_error);
}

TEST_P(SchoolServerTest, FoldsTheHistoryOlderThanAMonthWhenItStarts)
{
    // Stops the server that SetUp started. The old uploads have to be in the database before a
    // server starts, since starting is what triggers the folding.
    m_server.reset();
    const auto ana = find_student(*m_storage, "20231001", "")->id;
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Rounds 60 days ago down to midnight UTC and adds 12 hours, so that old_noon and old_noon +
    // 60 fall on the same day whenever the test runs. For now = 1800000000, the midnight is
    // 1794787200 and the result 1794830400.
    const std::int64_t old_noon = (now - 60 * 86400) / 86400 * 86400 + 12 * 3600;
    const std::vector<StoredReport> uploads
        = { { ana, sample_report(1), old_noon }, { ana, sample_report(2), old_noon + 60 },
              { ana, sample_report(3), now - 3600 }, { ana, sample_report(4), now - 3000 } };
    for (const StoredReport& upload : uploads) {
        // Stored one at a time, each as a span of a single element, so that every upload goes
        // through its own call in order of time.
        m_storage->store_reports({ &upload, 1 });
    }
    // Taken after the uploads and before the new server starts, so it includes any history the
    // student already had.
    const std::size_t before = m_storage->history(ana).size();
    m_server = std::make_unique<RunningServer>(*m_storage);
    std::vector<HistoryEntry> history;
    // The folding may finish after the constructor returns, so the history is polled until it
    // shrinks, for at most 200 waits of 50 ms, about 10 seconds. If it never shrinks, the size
    // check after the loop fails.
    for (int tries = 0; tries < 200; ++tries) {
        history = m_storage->history(ana);
        if (history.size() < before) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Only the earlier of the two a month ago went; the last hour's both stay.
    ASSERT_EQ(history.size(), before - 1);
    const auto has = [&](const Report& values) {
        return std::any_of(history.begin(), history.end(), [&](const HistoryEntry& e) { return e.values == values; });
    };
    // Of two entries on the same old day, the later one is kept. The recent pair is only ten
    // minutes apart and still keeps both, so age decides and not closeness.
    EXPECT_FALSE(has(sample_report(1)));
    EXPECT_TRUE(has(sample_report(2)));
    EXPECT_TRUE(has(sample_report(3)));
    EXPECT_TRUE(has(sample_report(4)));
}

// Runs every test above once per engine and ends its name with the engine's. GoogleTest requires
// these suffixes to be unique and made of letters, digits or underscores, which limits what
// kEngines may hold.
INSTANTIATE_TEST_SUITE_P(Engines, SchoolServerTest, ::testing::ValuesIn(kEngines),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

} // namespace
} // namespace tavrosk::test

// Branches whose students sign in with a PIN: the account checks, the limits on wrong PINs, the
// admin commands and the branch import.
#include "server_test_support.h"

#include "server/admin/importer.h"
#include "server/exchange/student_pin.h"
#include "server/staff/staff_auth.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

constexpr const char* kReportToken = "tvk-demo-r12";
constexpr const char* kEmailToken = "tvk-mail10";
constexpr const char* kAna = "20231001"; // branch 101
constexpr const char* kDavi = "20231004"; // branch 101, no PIN set
constexpr const char* kAnaPin = "4821";

class StudentPinTest : public DemoServerTest {
protected:
    void SetUp() override
    {
        DemoServerTest::SetUp();
        if (IsSkipped())
            return;
        const auto ana = m_storage->student_by_matricula(kAna);
        ASSERT_TRUE(ana);
        ASSERT_TRUE(m_storage->set_student_pin(ana->id, hash_password(kAnaPin)));
    }

    // The reply's text, as an address behind the proxy on this machine sends it.
    std::string check(
        const std::string& matricula, const std::string& pin = {}, const std::string& address = "10.1.1.1")
    {
        Fields form = { { "myform_hash", kReportToken }, { "Matricula", matricula }, { "Email", "" } };
        if (!pin.empty()) {
            form.emplace_back(kPinField, pin);
        }
        auto http = m_server->client();
        const auto res = http.Post(
            kStudentCheckPath, { { "X-Real-IP", address } }, form_body(form), "application/x-www-form-urlencoded");
        return res ? res->body : "<no reply>";
    }
    static nlohmann::json parsed(const std::string& reply) { return nlohmann::json::parse(reply, nullptr, false); }
    std::size_t logged(const std::string& outcome, std::size_t lines)
    {
        std::size_t n = 0;
        for (const auto& line : m_server->log_lines(lines)) {
            n += line.find("\"outcome\":\"" + outcome + "\"") != std::string::npos;
        }
        return n;
    }
};

TEST_P(StudentPinTest, ABranchWithoutThePinSignsInAsBefore)
{
    serve();
    // Ana has a PIN, but her branch does not ask for it: the reply is the one every peer knows,
    // and a PIN sent (a right or a wrong one) changes nothing.
    for (const char* pin : { "", kAnaPin, "0000" }) {
        const auto reply = parsed(check(kAna, pin));
        EXPECT_EQ(reply.value("name", ""), "Ana") << pin;
        EXPECT_FALSE(reply.contains(kPinMember)) << reply.dump();
        EXPECT_EQ(reply.value(kCredentialField, "").size(), 64u) << pin;
    }
    EXPECT_EQ(check("99999999", kAnaPin), replies::kStudentNotFound);
}

TEST_P(StudentPinTest, NoCredentialUntilThePinIsRight)
{
    ASSERT_TRUE(m_storage->set_branch_pin("101", true));
    serve();
    struct {
        const char* matricula;
        const char* pin;
        const char* needs; // the reply's "pin"; nullptr: signed in
    } cases[] = {
        { kAna, "", "required" },
        { kAna, "4822", "wrong" },
        { kAna, "48210", "wrong" },
        { kAna, "48a1", "wrong" },
        { kAna, "' OR 1=1 --", "wrong" },
        { kDavi, "", "unset" }, // no PIN yet: the teacher is to be asked
        { kDavi, "1234", "unset" },
        { kAna, kAnaPin, nullptr },
    };
    for (const auto& c : cases) {
        const auto reply = parsed(check(c.matricula, c.pin));
        ASSERT_TRUE(reply.is_object()) << c.pin;
        if (c.needs) {
            EXPECT_EQ(reply.value(kPinMember, ""), c.needs) << c.matricula << " " << c.pin;
            EXPECT_FALSE(reply.contains(kCredentialField)) << reply.dump();
            // Nothing of the student is told before the PIN.
            for (const char* member : { "name", "full_name", "course_name", "email" }) {
                EXPECT_EQ(reply.value(member, "?"), "") << member;
            }
        } else {
            EXPECT_EQ(reply.value("name", ""), "Ana");
            EXPECT_FALSE(reply.contains(kPinMember));
            const std::string credential = reply.value(kCredentialField, "");
            ASSERT_EQ(credential.size(), 64u);
            // The credential the PIN won serves the student's download as any other.
            Fields download = download_form(kAna);
            download.emplace_back(kCredentialField, credential);
            auto http = m_server->client();
            const auto res = post_form(http, kDownloadPath, download);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->body, replies::kNoReport); // signed in, nothing uploaded yet
        }
    }
    // The e-mail check asks for the same PIN: it is no way around it.
    ASSERT_TRUE(m_storage->set_branch_pin("102", true));
    auto http = m_server->client();
    const auto res = post_form(
        http, kEmailCheckPath, { { "myform_hash", kEmailToken }, { "Email", "carla.dias@alunos.tavrosk.example" } });
    ASSERT_TRUE(res);
    EXPECT_EQ(parsed(res->body).value(kPinMember, ""), "unset");
    EXPECT_FALSE(parsed(res->body).contains(kCredentialField));
    // The branch list the app reads is the one every peer knows.
    const auto branches = http.Get(kBranchPath);
    ASSERT_TRUE(branches);
    for (const auto& row : parsed(branches->body)) {
        EXPECT_EQ(row.size(), kBranchFields.size());
    }
}

TEST_P(StudentPinTest, WrongPinsAreMissesUnderTheLimitsEvenAllAtOnce)
{
    ASSERT_TRUE(m_storage->set_branch_pin("101", true));
    ServerSettings settings;
    settings.limits.per_student = 4;
    serve(settings);
    // Right PINs do not count: more sign-ins than the limit's misses all go through.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(parsed(check(kAna, kAnaPin)).value("name", ""), "Ana") << k;
    }
    // Asking whether a PIN is needed is no guess either.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(parsed(check(kAna)).value(kPinMember, ""), "required");
    }
    // Wrong PINs from many addresses at once: each takes its place before it is checked, so only
    // the student's allowed misses are checked at all.
    const int guesses = 12;
    std::vector<std::thread> threads;
    std::atomic<int> answered { 0 };
    for (int k = 0; k < guesses; ++k) {
        threads.emplace_back([&, k] {
            const std::string reply = check(kAna, std::to_string(1000 + k), "10.2.0." + std::to_string(k));
            answered += reply != "<no reply>";
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(answered, guesses);
    const std::size_t lines = 12 + guesses;
    EXPECT_EQ(logged("pin_wrong", lines), settings.limits.per_student);
    EXPECT_EQ(logged("limited", lines), guesses - settings.limits.per_student);
    // Now the right PIN too is answered as a miss, for this student only, whichever name the
    // check comes by.
    EXPECT_EQ(check(kAna, kAnaPin), replies::kStudentNotFound);
    auto http = m_server->client();
    const auto by_email = post_form(http, kEmailCheckPath,
        { { "myform_hash", kEmailToken }, { "Email", "ana.souza@alunos.tavrosk.example" }, { kPinField, kAnaPin } });
    ASSERT_TRUE(by_email);
    EXPECT_EQ(by_email->body, replies::kStudentNotFound);
    EXPECT_EQ(parsed(check("20231002")).value(kPinMember, ""), "unset");
}

INSTANTIATE_TEST_SUITE_P(Engines, StudentPinTest, ::testing::ValuesIn(kEngines),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

TEST(StudentPinCli, BranchSettingAndPinsFromStandardInput)
{
    TempDir dir;
    const std::string db = "sqlite:" + (dir.path() / "pins.db").string();
    ASSERT_EQ(cli({ "seed-demo", "--db", db }).status, 0);
    auto run = cli({ "branch-pin", "--db", db, "--branch", "101", "on" });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(cli({ "branch-pin", "--db", db, "--branch", "999", "on" }).status, 1);
    EXPECT_EQ(cli({ "branch-pin", "--db", db, "--branch", "101", "yes" }).status, 2);
    // No option takes a PIN, and only a PIN's shape is taken from standard input.
    EXPECT_EQ(cli({ "set-student-pin", "--db", db, "--matricula", kAna, "--pin", "1234" }).status, 2);
    for (const char* bad : { "123", "1234567", "12a4", " 1234" }) {
        run = cli({ "set-student-pin", "--db", db, "--matricula", kAna }, std::string(bad) + "\n");
        EXPECT_EQ(run.status, 1) << bad;
    }
    EXPECT_EQ(cli({ "set-student-pin", "--db", db, "--matricula", "99999" }, "1234\n").status, 1);
    run = cli({ "set-student-pin", "--db", db, "--matricula", kAna }, "0042\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("0042"), std::string::npos) << "a typed PIN is not echoed: " << run.out;
    // An empty line makes one, shown once.
    run = cli({ "set-student-pin", "--db", db, "--email", "carla.dias@alunos.tavrosk.example" }, "\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string made = run.out.substr(run.out.rfind(' ') + 1, kMaxPinDigits);
    EXPECT_TRUE(is_pin(made)) << run.out;
    EXPECT_NE(run.err.find("branch 102 signs in without a PIN"), std::string::npos) << run.err;

    const auto storage = open_storage(db);
    EXPECT_TRUE(storage->branch_asks_pin("101"));
    EXPECT_FALSE(storage->branch_asks_pin("102"));
    EXPECT_TRUE(storage->student_by_matricula(kAna)->needs_pin);
    const std::string ana_hash = storage->student_pin_hash(storage->student_by_matricula(kAna)->id);
    EXPECT_TRUE(ana_hash.starts_with("$argon2id$")) << "kept only as its hash";
    EXPECT_TRUE(verify_password("0042", ana_hash));
    EXPECT_TRUE(verify_password(
        made, storage->student_pin_hash(storage->student_by_email("carla.dias@alunos.tavrosk.example")->id)));
    run = cli({ "branch-pin", "--db", db, "--branch", "101", "off" });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(storage->student_by_matricula(kAna)->needs_pin);
}

class StudentPinImport : public EachEngineTest { };

TEST_P(StudentPinImport, TheBranchImportSetsThePinOrKeepsIt)
{
    const auto& storage = m_storage;
    auto outcome = import_branches_csv(*storage,
        "branch_id,code,address,phone,email,state,city,name,type,student_pin\n"
        "1,C1,,,,SP,Santos,Centro,Filial,sim\n"
        "2,C2,,,,SP,Santos,Norte,Filial,0\n"
        "3,C3,,,,SP,Santos,Sul,Filial,\n");
    ASSERT_TRUE(outcome.ok()) << outcome.errors.front();
    EXPECT_TRUE(storage->branch_asks_pin("1"));
    EXPECT_FALSE(storage->branch_asks_pin("2"));
    EXPECT_FALSE(storage->branch_asks_pin("3"));
    // A file of the columns every school has keeps each branch's setting.
    outcome = import_branches_csv(*storage,
        "branch_id,code,address,phone,email,state,city,name,type\n"
        "1,C1,,,,SP,Santos,Centro renamed,Filial\n");
    ASSERT_TRUE(outcome.ok()) << outcome.errors.front();
    EXPECT_TRUE(storage->branch_asks_pin("1"));
    EXPECT_EQ(storage->branch_by_id("1")->name, "Centro renamed");
    outcome = import_branches_csv(*storage,
        "branch_id,code,address,phone,email,state,city,name,type,student_pin\n"
        "1,C1,,,,SP,Santos,Centro,Filial,não\n"
        "2,C2,,,,SP,Santos,Norte,Filial,talvez\n");
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_TRUE(outcome.errors[0].starts_with("line 3: student_pin")) << outcome.errors[0];
    EXPECT_TRUE(storage->branch_asks_pin("1")) << "nothing imported";
}

INSTANTIATE_TEST_SUITE_P(Engines, StudentPinImport, ::testing::ValuesIn(kEngines),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

} // namespace
} // namespace tavrosk::test

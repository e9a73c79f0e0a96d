// Phone credentials: what a sign-in issues, and what downloads and uploads without it get.
#include "fault_support.h"
#include "server_test_support.h"

#include "server/admin/demo_seed.h"
#include "server/exchange/phone_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

constexpr const char* kReportToken = "tvk-demo-r12";
constexpr const char* kAna = "20231001";
constexpr const char* kBruno = "20231002";
const std::string kForeign(64, 'a'); // well formed, issued to nobody

Fields check_form(const std::string& matricula, const std::string& credential = {})
{
    Fields form = { { "myform_hash", kReportToken }, { "Matricula", matricula }, { "Email", "" } };
    if (!credential.empty()) {
        form.emplace_back(kCredentialField, credential);
    }
    return form;
}

Fields carrying(Fields form, const std::string& credential)
{
    if (!credential.empty()) {
        form.emplace_back(kCredentialField, credential);
    }
    return form;
}

// A report with Games_PontosA set to the largest number there is, as row 4 of the attack sent.
Report with_huge_points(Report report)
{
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].upload_name == "Games_PontosA") {
            report[i] = 2147483647;
        }
    }
    return report;
}

class PhoneCredentialTest : public DemoServerTest {
protected:
    nlohmann::json sign_in(const std::string& matricula, const std::string& credential = {})
    {
        auto http = m_server->client();
        const auto res = post_form(http, kStudentCheckPath, check_form(matricula, credential));
        EXPECT_TRUE(res);
        return res ? nlohmann::json::parse(res->body) : nlohmann::json {};
    }
    std::string download(const std::string& matricula, const std::string& credential)
    {
        auto http = m_server->client();
        const auto res = post_form(http, kDownloadPath, carrying(download_form(matricula), credential));
        return res ? res->body : "<no reply>";
    }
    std::string upload(const std::string& matricula, const Report& values, const std::string& credential)
    {
        auto http = m_server->client();
        const auto res = post_form(http, kUploadPath, carrying(upload_form(matricula, "", values), credential));
        return res ? res->body : "<no reply>";
    }
    std::int64_t id_of(const char* matricula) { return m_storage->student_by_matricula(matricula)->id; }
};

TEST_P(PhoneCredentialTest, AHolderIsServedOnlyWithACredentialOfItsOwn)
{
    serve();
    const std::string ana = sign_in(kAna).at(kCredentialField);
    const std::string bruno = sign_in(kBruno).at(kCredentialField);
    ASSERT_NE(ana, bruno);
    ASSERT_EQ(upload(kAna, sample_report(1), ana), replies::kStored);
    const auto history = m_storage->history(id_of(kAna)).size();

    const struct {
        const char* what;
        std::string credential;
        bool served;
    } cases[] = {
        { "none", "", false },
        { "issued to nobody", kForeign, false },
        { "another student's", bruno, false },
        { "her own", ana, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = download(kAna, c.credential);
        EXPECT_EQ(got == replies::kNoReport, !c.served) << got;
        const Report other = sample_report(2);
        const std::string reply = upload(kAna, other, c.credential);
        EXPECT_EQ(reply == replies::kStored, c.served) << reply;
        const auto stored = m_storage->report(id_of(kAna));
        EXPECT_EQ(*stored, c.served ? other : sample_report(1));
        EXPECT_EQ(m_storage->history(id_of(kAna)).size(), history + (c.served ? 1 : 0));
    }
}

TEST_P(PhoneCredentialTest, AnotherPhonesCheckTellsOnlyTheName)
{
    serve();
    const auto first = sign_in(kAna);
    EXPECT_EQ(first.at("email"), "ana.souza@alunos.tavrosk.example"); // she held none yet
    const auto other = sign_in(kAna);
    EXPECT_EQ(other.at("name"), "Ana");
    for (const char* member : { "email", "full_name", "course_name" }) {
        EXPECT_EQ(other.at(member), "") << member;
    }
    // The phone that holds her credential still gets her whole record.
    const auto again = sign_in(kAna, first.at(kCredentialField));
    EXPECT_EQ(again.at("course_name"), "Kids 1");
}

TEST_P(PhoneCredentialTest, ASignInRenewsThatPhonesCredentialAndLeavesTheOthers)
{
    serve();
    const std::string phone_a = sign_in(kAna).at(kCredentialField);
    const std::string phone_b = sign_in(kAna).at(kCredentialField);
    // Used once, so this instance has it at hand when the renewal comes.
    m_server->write_issued_credentials();
    EXPECT_EQ(upload(kAna, sample_report(1), phone_a), replies::kStored);
    const std::string renewed_a = sign_in(kAna, phone_a).at(kCredentialField);
    EXPECT_NE(renewed_a, phone_a);
    m_server->write_issued_credentials();
    EXPECT_EQ(upload(kAna, sample_report(2), phone_a), replies::kNotStoredCredential);
    EXPECT_EQ(upload(kAna, sample_report(3), renewed_a), replies::kStored);
    EXPECT_EQ(upload(kAna, sample_report(4), phone_b), replies::kStored);
    // A credential of another student renews nothing: the phone becomes one more of hers.
    const std::string bruno = sign_in(kBruno).at(kCredentialField);
    const std::string third = sign_in(kAna, bruno).at(kCredentialField);
    EXPECT_EQ(upload(kBruno, sample_report(5), bruno), replies::kStored);
    EXPECT_EQ(upload(kAna, sample_report(6), third), replies::kStored);
}

TEST_P(PhoneCredentialTest, DuringTheRollOutAStudentWithoutOneIsServedAndLogged)
{
    serve();
    EXPECT_EQ(upload(kBruno, sample_report(7), ""), replies::kStored);
    EXPECT_NE(download(kBruno, ""), replies::kNoReport);
    const auto lines = m_server->log_lines(2);
    for (const auto& line : lines) {
        EXPECT_NE(line.find("\"credential\":\"none\""), std::string::npos) << line;
    }
    // A credential he does not hold is refused even now.
    EXPECT_EQ(download(kBruno, kForeign), replies::kNoReport);
}

TEST_P(PhoneCredentialTest, WhenRequiredNobodyIsServedWithoutOne)
{
    ServerSettings settings;
    settings.require_credentials = true;
    serve(settings);
    EXPECT_EQ(upload(kBruno, sample_report(7), ""), replies::kNotStoredCredential);
    EXPECT_EQ(download(kBruno, ""), replies::kNoReport);
    EXPECT_FALSE(m_storage->report(id_of(kBruno)));
    const std::string bruno = sign_in(kBruno).at(kCredentialField);
    EXPECT_EQ(upload(kBruno, sample_report(7), bruno), replies::kStored);
}

// A hash that names its phone on the staff's list by its first digits.
std::string hash_named(int n)
{
    char label[16];
    std::snprintf(label, sizeof label, "%08x", static_cast<unsigned>(n));
    return label + std::string(56, 'c');
}

TEST_P(PhoneCredentialTest, ABatchOfSignInsKeepsEachStudentsTwentyLatestPhones)
{
    const std::int64_t ana = id_of(kAna);
    const std::int64_t bruno = id_of(kBruno);
    m_storage->add_phone_credentials(std::vector<IssuedCredential> { { ana, hash_named(1), {}, 100 } });
    // One batch: her first phone renewed, 21 more phones of hers (the oldest first), two of his.
    std::vector<IssuedCredential> batch { { ana, hash_named(99), hash_named(1), 140 } };
    for (int n = 2; n <= 22; ++n) {
        batch.push_back({ ana, hash_named(n), {}, 100 + n });
    }
    batch.push_back({ bruno, hash_named(50), {}, 130 });
    batch.push_back({ bruno, hash_named(51), {}, 131 });
    m_storage->add_phone_credentials(batch);

    std::vector<std::string> live;
    std::vector<std::string> ended;
    for (const PhoneRecord& phone : m_storage->phones_of(ana)) {
        (phone.ended_at ? ended : live).push_back(phone.label);
    }
    // The renewed phone is the one used last: the two least recently used of the new ones end.
    EXPECT_EQ(live.size(), 20U);
    EXPECT_EQ(ended, (std::vector<std::string> { "00000003", "00000002" }));
    EXPECT_EQ(live.front(), "00000063") << "renewed in place, used last";
    EXPECT_EQ(m_storage->phones_of(bruno).size(), 2U);
    EXPECT_FALSE(m_storage->phones_of(bruno).front().ended_at);
    EXPECT_EQ(m_storage->phone_credential(ana, hash_named(1)).phone, 0) << "the renewed-away hash opens nothing";
}

INSTANTIATE_TEST_SUITE_P(Engines, PhoneCredentialTest, ::testing::ValuesIn(kEngines));

// What the credential writer tells a sign-in whose lookup ran while batches were written.
TEST(PhoneWriterTest, ASignInLearnsOfCredentialsWrittenWhileItLookedUp)
{
    struct Written : PhoneStorage {
        bool keeps_phones() const override { return true; }
        void add_phone_credentials(std::span<const IssuedCredential>) override { }
    } storage;
    PhoneWriter writer(
        storage, [](std::string_view) {}, 60);
    const std::uint64_t before = writer.batches_written();
    writer.issue({ 7, hash_named(7), {}, 1 });
    EXPECT_EQ(writer.issued_since(7, before), true) << "on its way";
    writer.flush();
    EXPECT_EQ(writer.issued_since(7, before), true) << "written after the lookup began";
    EXPECT_EQ(writer.issued_since(7, writer.batches_written()), false) << "a lookup begun after finds it";
    EXPECT_EQ(writer.issued_since(8, before), false);

    // Past what the writer remembers, a lookup begun that long ago is left to the database.
    for (int n = 0; n < 300; ++n) {
        writer.issue({ 100 + n, hash_named(100 + n), {}, 1 });
        writer.flush();
    }
    EXPECT_EQ(writer.issued_since(7, before), std::nullopt);
    EXPECT_EQ(writer.issued_since(8, writer.batches_written() - 1), false);
    EXPECT_EQ(writer.issued_since(399, writer.batches_written() - 1), true);
}

// The table's rows against the service's own binary, for a student who signed in through the
// app: the app's tokens are public (every build carries them), her number is all an attacker has.
TEST(PhoneCredentialFault, WithThePublicTokensAndHerNumberNothingIsReadOrChanged)
{
    TempDir dir;
    const std::string db = "sqlite:" + (dir.path() / "school.db").string();
    const auto storage = open_storage(db);
    seed_demo(*storage);
    ServiceProcess service(db);
    const auto body = [](const Fields& fields) { return form_body(fields); };

    auto reply = http_request(service.port(), "POST", kStudentCheckPath, body(check_form(kAna)));
    ASSERT_TRUE(reply);
    const std::string credential = nlohmann::json::parse(reply->body).at(kCredentialField);
    reply = http_request(
        service.port(), "POST", kUploadPath, body(carrying(upload_form(kAna, "", sample_report(1)), credential)));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->body, replies::kStored);
    const std::int64_t ana = storage->student_by_matricula(kAna)->id;
    const auto history = storage->history(ana).size();

    // Row 2: her record through the check.
    reply = http_request(service.port(), "POST", kStudentCheckPath, body(check_form(kAna)));
    ASSERT_TRUE(reply);
    const auto told = nlohmann::json::parse(reply->body);
    EXPECT_EQ(told.at("email"), "");
    EXPECT_EQ(told.at("course_name"), "");
    EXPECT_EQ(told.at("full_name"), "");
    // Row 3: her report.
    reply = http_request(service.port(), "POST", kDownloadPath, body(download_form(kAna)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, replies::kNoReport);
    // Row 4: her points rewritten.
    const Report attack = with_huge_points(sample_report(1));
    reply = http_request(service.port(), "POST", kUploadPath, body(upload_form(kAna, "", attack)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body.find("relatório salvo!"), std::string::npos) << reply->body;
    EXPECT_EQ(*storage->report(ana), sample_report(1));
    EXPECT_EQ(storage->history(ana).size(), history);
    EXPECT_NE(service.errors().find("\"credential\":\"none\""), std::string::npos);
}

// Steady play uses a phone many times a minute: its use is written once a minute, not once a
// request until the first is written, and a use alone waits to ride with credentials.
TEST(PhoneWriterTest, APhonesUsesAreWrittenOnceAResolutionAndWithTheCredentials)
{
    struct Counted : PhoneStorage {
        bool keeps_phones() const override { return true; }
        void add_phone_credentials(std::span<const IssuedCredential>) override { }
        void mark_phones_used(std::span<const PhoneUse> uses) override
        {
            const std::lock_guard lock(mutex);
            written.insert(written.end(), uses.begin(), uses.end());
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> uses()
        {
            const std::lock_guard lock(mutex);
            std::vector<std::pair<std::int64_t, std::int64_t>> found;
            for (const PhoneUse& use : written) {
                found.emplace_back(use.phone, use.at);
            }
            std::sort(found.begin(), found.end());
            return found;
        }
        std::mutex mutex;
        std::vector<PhoneUse> written;
    } storage;
    PhoneWriter writer(
        storage, [](std::string_view) {}, 60);
    for (const std::int64_t at : { 1000, 1001, 1030, 1059 }) {
        writer.used({ 5, at });
        writer.used({ 6, at });
    }
    writer.used({ 5, 1060 });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(storage.uses().empty()) << "a commit for uses alone, at once";
    writer.issue({ 7, hash_named(7), {}, 1 });
    writer.flush();
    using Uses = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(storage.uses(), (Uses { { 5, 1000 }, { 5, 1060 }, { 6, 1000 } }));
}

} // namespace
} // namespace tavrosk::test

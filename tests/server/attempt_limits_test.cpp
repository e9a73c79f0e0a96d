// Limits on guessing: misses of the account checks and downloads without a credential.
#include "server_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

constexpr const char* kReportToken = "tvk-demo-r12";

class AttemptLimitsTest : public DemoServerTest {
protected:
    void SetUp() override
    {
        DemoServerTest::SetUp();
        if (IsSkipped())
            return;
        std::vector<StudentInput> classroom;
        for (int k = 0; k < kClassroom; ++k) {
            classroom.push_back(
                { "turma" + std::to_string(k), std::nullopt, "Aluno", std::nullopt, std::nullopt, std::nullopt });
        }
        ASSERT_TRUE(m_storage->upsert_students(classroom).conflicts.empty());
        serve();
    }

    // The reply of a request the proxy on this machine forwards for `address`.
    std::string post_from(const std::string& address, const char* path, const Fields& fields)
    {
        auto http = m_server->client();
        const auto res
            = http.Post(path, { { "X-Real-IP", address } }, form_body(fields), "application/x-www-form-urlencoded");
        return res ? res->body : "<no reply>";
    }
    std::string check_from(const std::string& address, const std::string& matricula)
    {
        return post_from(address, kStudentCheckPath,
            { { "myform_hash", kReportToken }, { "Matricula", matricula }, { "Email", "" } });
    }
    // Runs `count` requests at once, on as many threads.
    template <class Request> void in_parallel(int count, Request request)
    {
        std::vector<std::thread> threads;
        for (int k = 0; k < count; ++k) {
            threads.emplace_back([&request, k] { request(k); });
        }
        for (auto& t : threads) {
            t.join();
        }
    }
    std::size_t logged(const std::string& outcome, std::size_t lines)
    {
        std::size_t n = 0;
        for (const auto& line : m_server->log_lines(lines)) {
            n += line.find("\"outcome\":\"" + outcome + "\"") != std::string::npos;
        }
        return n;
    }

    static constexpr int kClassroom = 30;
};

TEST_P(AttemptLimitsTest, AClassroomSignsInTogetherWhileARunOfMissesIsHeldBack)
{
    const AttemptLimitSettings limits;
    std::atomic<int> signed_in { 0 };
    // Twice over, so a classroom that signs in again later in the lesson is not held back either.
    for (int round = 0; round < 2; ++round) {
        in_parallel(kClassroom, [&](int k) {
            const std::string reply = check_from("10.0.0.7", "turma" + std::to_string(k));
            signed_in += reply.find("\"name\":\"Aluno\"") != std::string::npos;
        });
    }
    EXPECT_EQ(signed_in, 2 * kClassroom);

    // Guessed numbers from the same address, all at once: only the allowed misses are looked at.
    const int guesses = 3 * static_cast<int>(limits.per_address);
    std::atomic<int> misses { 0 };
    in_parallel(guesses,
        [&](int k) { misses += check_from("10.0.0.7", "9000" + std::to_string(k)) == replies::kStudentNotFound; });
    EXPECT_EQ(misses, guesses) << "a refused check reads like any miss";
    const std::size_t lines = 2 * kClassroom + guesses;
    EXPECT_EQ(logged("unknown_student", lines), limits.per_address);
    EXPECT_EQ(logged("limited", lines), guesses - limits.per_address);

    // A real student behind that address is now refused too, with a miss's reply; another
    // address is not.
    EXPECT_EQ(check_from("10.0.0.7", "20231001"), replies::kStudentNotFound);
    EXPECT_NE(check_from("10.0.0.8", "20231001").find("\"name\":\"Ana\""), std::string::npos);
}

TEST_P(AttemptLimitsTest, DownloadsWithoutACredentialCountPerStudentFromAnyAddress)
{
    const AttemptLimitSettings limits;
    const StoredReport report[] = { { m_storage->student_by_matricula("20231002")->id, sample_report(3) } };
    m_storage->store_reports(report);
    const int tries = 2 * static_cast<int>(limits.per_student);
    std::atomic<int> served { 0 };
    in_parallel(tries, [&](int k) {
        served
            += post_from("10.1.0." + std::to_string(k), kDownloadPath, download_form("20231002")) != replies::kNoReport;
    });
    EXPECT_EQ(served, static_cast<int>(limits.per_student));
}

INSTANTIATE_TEST_SUITE_P(Engines, AttemptLimitsTest, ::testing::ValuesIn(kEngines));

TEST(AttemptLimits, OnlyMissesCountAndTheWindowForgetsThem)
{
    AttemptLimits limits({ 2, 5, std::chrono::seconds(1) });
    for (int k = 0; k < 10; ++k) {
        EXPECT_TRUE(limits.admit("a", "s" + std::to_string(k), false)) << "successes never count";
    }
    EXPECT_TRUE(limits.admit("a", "s1", true));
    EXPECT_TRUE(limits.admit("a", "s2", true));
    EXPECT_FALSE(limits.admit("a", "s3", false)) << "a found student is refused too";
    EXPECT_TRUE(limits.admit("b", "s3", true));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE(limits.admit("a", "s4", true));
}

} // namespace
} // namespace tavrosk::test

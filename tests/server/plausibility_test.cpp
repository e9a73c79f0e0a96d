// Uploads with values that no play produces are refused, logged with the reason, and change
// nothing.
#include "server_test_support.h"

#include "server/exchange/plausibility.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

// Gives the position of an upload name in report_fields(), which is also its position in a Report.
// Names must match exactly, and the first match wins.
std::size_t field(const std::string& name)
{
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].upload_name == name) {
            return i;
        }
    }
    // A misspelt name fails the test without stopping it: the caller goes on with field 0, so
    // later mismatches may only be a result of this one.
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// Works on its own copy, so the base report stays as it was and calls can be nested to change
// several fields.
Report with(Report report, const std::string& name, std::int32_t value)
{
    report[field(name)] = value;
    return report;
}

// The range is dereferenced unchecked, so ask only for fields that have one.
protocol::PointsRange range_of(const std::string& name) { return *points_range(field(name)); }

class PlausibilityTest : public DemoServerTest { };

TEST_P(PlausibilityTest, ValuesNoPlayGivesAreRefusedAndChangeNothing)
{
    const std::int64_t ana = m_storage->student_by_matricula("20231001")->id;
    const std::int64_t now = std::time(nullptr);
    // Stored ten minutes ago, with the times sample_report(2) has too.
    const Report before = sample_report(1);
    // Written straight to storage because an upload could not set the time back. The ten minutes
    // are what gives the time cases room to grow.
    const StoredReport stored[] = { { ana, before, now - 600 } };
    m_storage->store_reports(stored);
    serve();

    const Report plausible = sample_report(2);
    // The most a time may grow since the stored report: the 600 seconds that passed plus the
    // margin. The two growth cases sit 5 seconds to either side of it, so neither depends on the
    // exact limit.
    const std::int64_t may_grow = 600 + kTimeMarginSeconds;
    // Each case changes only the fields it is about, so a refusal can be traced to them. Limits
    // are tried from both sides: 9 games done is refused while 8 passes, and a range's own ends
    // pass while 10 beyond them does not.
    const struct {
        const char* what;
        Report report;
        bool stored;
        // Part of the expected log text, or null for an accepted upload, whose log line is not
        // examined.
        const char* reason; // in the log line
    } cases[] = {
        { "a negative time", with(plausible, "Games_TempoB", -1), false, "Games_TempoB is a negative time" },
        { "a negative camera time", with(plausible, "AR_TempoC", -30), false, "AR_TempoC is a negative time" },
        { "games done below 0", with(plausible, "Games_Feitas", -1), false, "Games_Feitas is outside 0 to 8" },
        { "games done above 8", with(plausible, "Games_Feitas", 9), false, "Games_Feitas is outside 0 to 8" },
        { "camera done above 3", with(plausible, "AR_Feitas", 4), false, "AR_Feitas is outside 0 to 3" },
        { "quests done above 21", with(plausible, "CP_Feitas", 22), false, "CP_Feitas is outside 0 to 21" },
        { "time grown past the clock",
            with(plausible, "CP_TempoA", plausible[field("CP_TempoA")] + static_cast<std::int32_t>(may_grow) + 5),
            false, "the times grew by" },
        { "time grown as the clock allows",
            with(plausible, "CP_TempoA", plausible[field("CP_TempoA")] + static_cast<std::int32_t>(may_grow) - 5), true,
            nullptr },
        { "negative points", with(plausible, "CP_PontosB", -40), true, nullptr },
        // Points: what one run of the activity gives, from the course's table.
        { "points above a game's most", with(plausible, "Games_PontosA", range_of("Games_PontosA").most + 10), false,
            "Games_PontosA is above" },
        { "the largest number as points", with(plausible, "CP_PontosU", 2147483647), false, "CP_PontosU is above" },
        { "points below a game's least", with(plausible, "Games_PontosE", range_of("Games_PontosE").least - 10), false,
            "Games_PontosE is outside" },
        { "points where no activity records", with(plausible, "CP_PontosT", 10), false,
            "CP_PontosT is outside 0 to 0" },
        { "a game's most and another's least",
            with(with(plausible, "Games_PontosB", range_of("Games_PontosB").most), "Games_PontosH",
                range_of("Games_PontosH").least),
            true, nullptr },
        { "far below zero where wrong answers may go on", with(plausible, "CP_PontosA", -5000), true, nullptr },
        { "all done", with(with(with(plausible, "Games_Feitas", 8), "AR_Feitas", 3), "CP_Feitas", 21), true, nullptr },
    };
    std::size_t lines = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, an accepted case would become the report that the next one is measured
        // against.
        m_storage->store_reports(stored); // from the report of ten minutes ago each time
        // Counted after the reset, so that only the upload can account for a difference.
        const auto history = m_storage->history(ana).size();
        auto http = m_server->client();
        const auto res = post_form(http, kUploadPath, upload_form("20231001", "", c.report));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body == replies::kStored, c.stored) << res->body;
        // The two sample reports differ, so a refused upload that was stored anyway, even in part,
        // would show here.
        EXPECT_EQ(*m_storage->report(ana), c.stored ? c.report : before);
        EXPECT_EQ(m_storage->history(ana).size(), history + (c.stored ? 1 : 0));
        // Accepted uploads advance the count too, which keeps the last line the one for this case.
        const auto logged = m_server->log_lines(++lines);
        if (c.reason) {
            EXPECT_NE(logged.back().find("\"outcome\":\"implausible\""), std::string::npos) << logged.back();
            EXPECT_NE(logged.back().find(c.reason), std::string::npos) << logged.back();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PlausibilityTest, ::testing::ValuesIn(kEngines));

} // namespace
} // namespace tavrosk::test

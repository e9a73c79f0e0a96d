/*
 * Checks the activity clock, the recording of a finished activity, the popup and profile helpers,
 * and the picture scaling. The clock tests call start() before they use functions(), then feed
 * frames of a chosen length and read both timers. RecordActivityResult stops the clock and writes
 * through the pointers of an ActivityResult into the shared model, so consecutive runs build on
 * one another. Rounding and scaling are tested as plain functions without an engine.
 */
#include "core/activity_result.h"
#include "core/functions_class.h"
#include "platform/ui/widgets.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace tavrosk;

namespace {

// The result holds the addresses of the caller's fields, so these must live until it has been
// recorded. No scene name is set, which leaves the current scene open.
ActivityResult letter(int& time, int& points, int& done, int score)
{
    ActivityResult r;
    r.time = &time;
    r.points = &points;
    r.done = &done;
    r.score = score;
    return r;
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour)
{
    struct Case {
        double in;
        int out;
    } cases[] = { { 2.5, 2 }, { 3.5, 4 }, { 0.4, 0 }, { 0.5, 0 }, { 1.5, 2 }, { 12.49, 12 }, { 12.51, 13 }, { 0, 0 },
        { 7.0, 7 } };
    for (const auto& c : cases)
        EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
}

using ClockTest = test::ServiceFixture;

TEST_F(ClockTest, TheClockCountsFramesWhileRunning)
{
    start();
    FunctionsClass& f = functions();
    for (int i = 0; i < 5; ++i)
        engine->run_frame(0.5);
    EXPECT_EQ(f.MeuTimer, 0) << "stopped: nothing counts";
    // ChangeTimer toggles: from stopped it sets myTimer to 0 and starts, from running it stops and
    // keeps the values.
    f.ChangeTimer();
    for (int i = 0; i < 5; ++i)
        engine->run_frame(0.5);
    EXPECT_FLOAT_EQ(f.myTimer, 2.5f);
    // 2.5 rounds to the even 2, and one second later 3.5 rounds to 4.
    EXPECT_EQ(f.MeuTimer, 2);
    EXPECT_TRUE(engine->log().contains("Timer: 2"));
    engine->run_frame(1.0);
    EXPECT_EQ(f.MeuTimer, 4); // 3.5
    f.ChangeTimer();
    engine->run_frame(1.0);
    EXPECT_FLOAT_EQ(f.myTimer, 3.5f) << "stopping keeps the values";
    EXPECT_EQ(f.MeuTimer, 4);
    f.ChangeTimer();
    EXPECT_FLOAT_EQ(f.myTimer, 0);
    EXPECT_EQ(f.MeuTimer, 4) << "starting again resets only myTimer";
    engine->run_frame(0.4);
    // MeuTimer is worked out again on the first counted frame, and only then loses the 4 of the
    // run before.
    EXPECT_EQ(f.MeuTimer, 0);
}

TEST_F(ClockTest, RecordActivityResultCountsTheFirstRunOnly)
{
    test::LoopbackServer server;
    int posts = 0;
    server.server().Post("/vorna_app/pelmar/save_data_zb.php", [&](const httplib::Request&, httplib::Response& res) {
        ++posts;
        res.set_content("\nrelatório salvo!", "text/plain; charset=utf-8");
    });
    app_settings().service_url = server.url();
    model().matricula = "20231001";
    start();
    FunctionsClass& f = functions();
    DataModel& m = model();
    // Relies on the clock being stopped at the start, since ChangeTimer would otherwise stop it.
    // RecordActivityResult leaves it stopped, so the next run can begin the same way.
    auto run = [&](int seconds, int score) {
        f.ChangeTimer();
        for (int i = 0; i < seconds; ++i)
            engine->run_frame(1.0);
        RecordActivityResult(f, letter(m.games_tempoC, m.games_pontosC, m.games_feitas, score));
        settle();
    };
    run(12, 30);
    EXPECT_EQ(m.games_feitas, 1);
    EXPECT_EQ(m.games_tempoC, 12);
    EXPECT_EQ(m.games_pontosC, 30);
    EXPECT_FALSE(f.StartCount);
    run(8, -10);
    EXPECT_EQ(m.games_feitas, 1);
    // The time adds up, 12 + 8 = 20, while the points are replaced by the latest score, even a
    // lower one.
    EXPECT_EQ(m.games_tempoC, 20);
    EXPECT_EQ(m.games_pontosC, -10);
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(std::filesystem::exists(dir.file("data/userZB04_20231001.dat")));
    EXPECT_EQ(engine->current_scene_name(), "here") << "an empty scene name stays";
}

TEST_F(ClockTest, ARunRecordedWithZeroSecondsCountsAgainNextTime)
{
    app_settings().service_url = "http://127.0.0.1:9";
    model().matricula = "20231001";
    start();
    FunctionsClass& f = functions();
    DataModel& m = model();
    f.ChangeTimer();
    // 0.2 seconds round to 0, so the stored time stays 0 after the first record. A time of 0 is
    // what marks an activity as not yet done, and the second run is therefore counted too.
    engine->run_frame(0.2);
    RecordActivityResult(f, letter(m.games_tempoB, m.games_pontosB, m.games_feitas, 5));
    f.ChangeTimer();
    engine->run_frame(3.0);
    RecordActivityResult(f, letter(m.games_tempoB, m.games_pontosB, m.games_feitas, 5));
    EXPECT_EQ(m.games_feitas, 2);
    EXPECT_EQ(m.games_tempoB, 3);
}

TEST_F(ClockTest, ShowMsgFillsThePopupsLabel)
{
    start();
    functions().ShowMsg("Login Failed!");
    EXPECT_TRUE(popup_shown());
    EXPECT_EQ(message(), "Login Failed!");
}

TEST_F(ClockTest, AcertoMatriculaEmailFillsWhatIsMissing)
{
    start();
    // Covers two kinds of missing value: a matricula that is empty and an email that is not set at
    // all.
    model().matricula = "";
    model().email.reset();
    functions().AcertoMatriculaEmail();
    EXPECT_EQ(model().matricula, "NULL");
    EXPECT_EQ(model().email, "NULL");
    EXPECT_TRUE(engine->log().contains("Editei a matricula: NULL"));
    model().matricula = "123";
    model().email = "a@b";
    functions().AcertoMatriculaEmail();
    EXPECT_EQ(model().matricula, "123");
    EXPECT_EQ(model().email, "a@b");
}

Texture gradient(int w, int h)
{
    Texture t;
    t.width = w;
    t.height = h;
    t.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &t.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            p[0] = static_cast<std::uint8_t>(x % 256);
            p[1] = static_cast<std::uint8_t>(y % 256);
            // Red repeats after 256 columns, so blue tells the columns from 256 on apart from the
            // first ones.
            p[2] = static_cast<std::uint8_t>((x / 256) * 100);
            p[3] = 255;
        }
    return t;
}

TEST(ResampleAndCrop, ScalesAndCropsToTheCentre)
{
    Texture source = gradient(400, 200);
    auto out = FunctionsClass::ResampleAndCrop(source, 100, 100);
    ASSERT_EQ(out->width, 100);
    ASSERT_EQ(out->height, 100);
    // Scale 0.5, horizontal offset 100: output x reads source x = 100 + 2x, y reads 2y.
    auto px
        = [&](int x, int y, int c) { return out->rgba[(std::size_t(y) * 100 + std::size_t(x)) * 4 + std::size_t(c)]; };
    EXPECT_EQ(px(0, 0, 0), 100);
    EXPECT_EQ(px(10, 0, 0), 120);
    EXPECT_EQ(px(0, 10, 1), 20);
    // Output column 77 reads source column 254, just before red wraps, so blue is still 0.
    EXPECT_EQ(px(77, 0, 0), (100 + 154) % 256);
    EXPECT_EQ(px(77, 0, 2), 0);
    EXPECT_EQ(px(99, 99, 3), 255);
    // The last row and column stay inside the source.
    EXPECT_EQ(px(99, 99, 1), 198);
}

TEST(ResampleAndCrop, TheSourcesOwnSizeCopiesIt)
{
    Texture source = gradient(64, 48);
    auto out = FunctionsClass::ResampleAndCrop(source, 64, 48);
    EXPECT_EQ(out->rgba, source.rgba);
    // The width already fits, so the scale is 1 and the spare height is cut evenly: (400 - 100) /
    // 2 = 150 rows above. The first pixel's green holds that row number.
    auto tall = FunctionsClass::ResampleAndCrop(gradient(100, 400), 100, 100); // vertical offset 150
    EXPECT_EQ(tall->rgba[1], 150);
}

} // namespace

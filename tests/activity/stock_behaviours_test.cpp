// The fade, DisableObj and Mover on small scenes, on a hand-driven frame clock.
#include "games/small_scene.h"

#include "activity/stock_behaviours.h"

#include <cmath>

namespace tavrosk::test {
namespace {

// The six-digit colour carries no alpha, and the fade test counts on the label starting fully
// opaque. DisableObj sits on the same object to give the tests a behaviour that can run routines.
constexpr const char* fade_scene = R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
    {"name": "Text", "rect": {}, "label": {"text": "cat", "color": "#336699"},
     "behaviours": [{"class": "DisableObj"}]}]}]})";

class Fades : public SmallSceneTest {
protected:
    // The scene is opened before each test; a test that needs another scene, or a fresh label for
    // each case, calls open again.
    void SetUp() override { open(fade_scene); }
    Label& label() { return get<Label>("Canvas/Text"); }
    Ref<Label> text() { return at("Canvas/Text").ref_to<Label>(); }
    // DisableObj is used here for what it has as a Behaviour, a place to start routines and count
    // them. Its own operation plays no part in the fades.
    Behaviour& runner() { return get<DisableObj>("Canvas/Text"); }
    // Runs frames of dt until the runner has no routine left; the frames it took.
    int run_out(double dt)
    {
        int n = 0;
        // The limit of 1000 frames turns a fade that never ends into a failed check instead of a
        // hanging test.
        for (; runner().routine_count() > 0 && n < 1000; ++n)
            frame(dt);
        return n;
    }
};

TEST_F(Fades, AFadeEndsExactlyOnItsTargetWhateverTheFrameRate)
{
    // The step sizes cover a smooth rate, a step that does not divide the half second evenly
    // (1/7), a coarse one (0.3) and one longer than the whole fade (0.7).
    for (double dt : { 1.0 / 60, 1.0 / 7, 0.3, 0.7 }) {
        SCOPED_TRACE(dt);
        open(fade_scene);
        frame(dt); // the fade reads the frame's duration
        const Color start = label().color;
        runner().start_routine(ColorFade::LerpTextAlpha(0, text(), 0.5f));
        // No frame has run since start_routine, so this looks at the part of the routine that runs
        // at once, up to its first wait.
        EXPECT_FLOAT_EQ(label().color.a, 1) << "the first step is at the start colour";
        float last = 1;
        int n = 0;
        for (; runner().routine_count() > 0 && n < 1000; ++n) {
            frame(dt);
            // Alpha may stay equal from one frame to the next but must not rise on the way from 1
            // to 0.
            EXPECT_LE(label().color.a, last);
            last = label().color.a;
        }
        // Its time is up after ceil(0.5 / dt) frames (one more where the sum of the steps falls
        // just short of it).
        int due = static_cast<int>(std::ceil(0.5 / dt - 1e-9));
        // For 1/60 the due count is 30, for 1/7 it is 4 (3.5 rounded up), for 0.3 it is 2 and for
        // 0.7 it is 1. The small 1e-9 keeps a quotient just above a whole number from being
        // rounded up to the next.
        EXPECT_GE(n, due);
        EXPECT_LE(n, due + 1);
        // The comparison is exact: the last step has to set the target itself, since a remainder
        // such as 0.001 from summed steps would fail.
        EXPECT_EQ(label().color.a, 0.0f);
        EXPECT_EQ(label().color.r, start.r);
        EXPECT_EQ(label().color.b, start.b);
    }
}

TEST_F(Fades, OfTwoFadesOnOneLabelTheOneEndingLastLeavesItsTarget)
{
    // Both routines write the same alpha. The second reaches 0 after 0.2 s and stops; from then on
    // the first is the one still writing, until it leaves 0.5 at 0.6 s.
    runner().start_routine(ColorFade::LerpTextAlpha(0.5f, text(), 0.6f));
    runner().start_routine(ColorFade::LerpTextAlpha(0, text(), 0.2f));
    run_out(1.0 / 60);
    EXPECT_EQ(label().color.a, 0.5f);
}

TEST_F(Fades, NoTimeSetsTheTargetAtOnceAndAGoneLabelEndsTheFade)
{
    // No frame is run before the checks, so with a duration of zero the routine has to finish
    // inside start_routine.
    runner().start_routine(ColorFade::LerpTextAlpha(0.25f, text(), 0));
    EXPECT_EQ(label().color.a, 0.25f);
    EXPECT_EQ(runner().routine_count(), 0u);

    ColorFade::SetTextAlpha(1, text());
    EXPECT_EQ(label().color.a, 1.0f);
    // Run from another object, so that the label's own going does not stop it first.
    open(R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
        {"name": "Text", "rect": {}, "label": {"text": "cat"}},
        {"name": "Runner", "behaviours": [{"class": "DisableObj"}]}]}]})");
    Behaviour& other = get<DisableObj>("Canvas/Runner");
    // The fade is given a whole second and few frames run, so the routine count can reach zero
    // here through the loss of the label, not through the fade's time running out.
    other.start_routine(ColorFade::LerpTextAlpha(0, at("Canvas/Text").ref_to<Label>(), 1));
    frames(3);
    engine().scene()->destroy(at("Canvas/Text"));
    frames(2);
    EXPECT_EQ(other.routine_count(), 0u);
}

TEST_F(Fades, DisableObjHidesItsOwnObject)
{
    // The operation is looked up by its registered name, so the test fails as well if the name is
    // no longer bound to the method.
    runner().class_info().op("Disable")->invoke(runner(), OpArg::none());
    EXPECT_FALSE(at("Canvas/Text").shown());
}

// xPos gives the lower and upper bound for the mover's random x. std::to_string writes the speed
// with six decimals, for example -100.000000, which is a valid JSON number.
std::string mover_scene(float speed)
{
    return R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
        {"name": "Star", "rect": {"size": [50, 50]},
         "behaviours": [{"class": "Mover", "fields": {"speed": )"
        + std::to_string(speed) + R"(, "xPos": [-200, 200]}}]}]}]})";
}

class Movers : public SmallSceneTest {
protected:
    Vec2 where() { return at("Canvas/Star").rect().anchored_position; }
};

TEST_F(Movers, AFallingMoverJumpsBackAfterAboutNineteenSeconds)
{
    open(mover_scene(-100));
    float x0 = where().x;
    EXPECT_GE(x0, -200);
    EXPECT_LE(x0, 200);
    double jumped_at = -1;
    // With a negative speed y falls every frame, so a rise from one frame to the next can only be
    // the jump. The loop stops at the first one or after 25 seconds; jumped_at then stays at -1
    // and the last check fails.
    for (int n = 1; n < 60 * 25 && jumped_at < 0; ++n) {
        float y = where().y;
        frame();
        if (where().y > y) {
            jumped_at = engine().time();
            EXPECT_EQ(where().y, 0) << "back at its first height";
            EXPECT_NE(where().x, x0) << "at a new random x";
            EXPECT_GE(where().x, -200);
            EXPECT_LE(where().x, 200);
        }
    }
    EXPECT_NEAR(jumped_at, 19.0, 2.0 / 60);
}

TEST_F(Movers, TheSeedMakesThePositionsRepeatable)
{
    auto positions = [&] {
        // Opening the scene again has to restart the random sequence, otherwise the second list
        // would differ from the first. Ten times the speed of the falling test brings the jumps
        // sooner.
        open(mover_scene(-1000));
        std::vector<float> xs { where().x };
        for (int n = 0; n < 60 * 8; ++n) {
            float y = where().y;
            frame();
            if (where().y > y)
                xs.push_back(where().x);
        }
        return xs;
    };
    auto first = positions();
    // Three positions mean the starting x and at least two jumps. Without this check two lists
    // holding little but the start could agree and prove nothing about the jumps.
    EXPECT_GE(first.size(), 3u);
    EXPECT_EQ(positions(), first);
}

TEST_F(Movers, ARisingMoverNeverJumpsBack)
{
    open(mover_scene(100));
    float y = where().y;
    // Thirty seconds is well beyond the nineteen after which a mover of the same speed downwards
    // jumps back.
    for (int n = 0; n < 60 * 30; ++n) {
        frame();
        ASSERT_GT(where().y, y);
        y = where().y;
    }
}

} // namespace
} // namespace tavrosk::test

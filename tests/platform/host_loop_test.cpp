// The frame loop every host shares: how much real time a frame counts, and what follows each
// frame (sounds of an ended scene, dialogs, the platform's text field).
#include "platform/engine/engine.h"
#include "platform/engine/host_loop.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/widgets.h"
#include "support/engine_on.h"

#include <gtest/gtest.h>

#include <deque>

using namespace tavrosk;

namespace {

TEST(HostLoopTest, AStallWhileAwakeCountsAtMostAQuarterSecondAndSleepCountsWhole)
{
    struct Case {
        const char* what;
        double elapsed;
        double slept;
        double step;
    } cases[] = {
        { "an ordinary frame", 1.0 / 60, 0, 1.0 / 60 },
        { "a window dragged for 5 s", 5, 0, HostLoop::longest_stall },
        { "3 s asleep until a routine was due", 3, 2.9, 3 },
        // A page that slept 2 s, then waited 8 s in the background for its animation frame.
        { "a sleep, then a stall", 10, 2, 2 + HostLoop::longest_stall },
        { "more sleep reported than time passed", 0.5, 0.8, 0.5 },
        { "a clock that went back", -1, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(HostLoop::frame_delta(c.elapsed, c.slept), c.step) << c.what;
}

struct CountingAudio final : AudioService {
    void play(const SoundSource&, const std::string&) override { }
    void stop(const SoundSource&) override { }
    void stop_all() override { ++stopped; }
    int stopped = 0;
};

struct QueuedDialogs final : DialogService {
    void show(std::shared_ptr<ConfirmDialog> dialog) override { queue.push_back(std::move(dialog)); }
    bool present_pending() override
    {
        bool any = !queue.empty();
        shown += int(queue.size());
        queue.clear();
        return any;
    }
    std::deque<std::shared_ptr<ConfirmDialog>> queue;
    int shown = 0;
};

struct RecordingWindow final : HostWindow {
    void present() override { ++presented; }
    void text_field(const TextInput* focused, Rect r) override
    {
        field = focused;
        area = r;
    }
    void uncovered() override { ++uncovers; }
    int presented = 0;
    int uncovers = 0;
    const TextInput* field = nullptr;
    Rect area;
};

struct HostLoopFrameTest : ::testing::Test {
    test::TempDir dir;
    Registry registry;
    std::unique_ptr<Engine> engine;
    CountingAudio audio;
    QueuedDialogs dialogs;
    RecordingWindow window;

    void SetUp() override
    {
        std::string error;
        engine = test::engine_on(registry, dir,
            { { "one", R"({"objects": [
                  {"name": "Field", "rect": {"pos": [100, 300], "size": [400, 80]}, "input": {"content": "email"}}
                ]})" },
                { "two", R"({"objects": [{"name": "Empty"}]})" } },
            error);
        ASSERT_TRUE(engine) << error;
        engine->set_audio(&audio);
        engine->set_dialogs(&dialogs);
    }
};

TEST_F(HostLoopFrameTest, EachFrameIsShownThenItsDialogsAndTheTextFieldFollowIt)
{
    HostLoop loop(*engine, window);
    loop.run_frame(1.0 / 60);
    EXPECT_EQ(window.presented, 1);
    EXPECT_EQ(window.field, nullptr);
    EXPECT_EQ(audio.stopped, 0) << "the scene did not change";

    Object* field = engine->scene()->find("Field");
    engine->events().focus(field);
    engine->dialogs()->show(std::make_shared<ConfirmDialog>());
    loop.run_frame(1.0 / 60);
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(window.uncovers, 1) << "what the dialog covered is shown again";
    ASSERT_EQ(window.field, field->get<TextInput>());
    // The field's rectangle with y down, as windows and pages place their own fields.
    Rect r = layout::screen_rect(*field);
    EXPECT_FLOAT_EQ(window.area.x, r.x);
    EXPECT_FLOAT_EQ(window.area.y, engine->screen_size().y - r.y - r.h);
    EXPECT_FLOAT_EQ(window.area.w, 400);
    EXPECT_FLOAT_EQ(window.area.h, 80);

    loop.run_frame(1.0 / 60);
    EXPECT_EQ(window.uncovers, 1) << "no dialog was asked for";

    engine->load_scene("two");
    loop.run_frame(1.0 / 60);
    EXPECT_EQ(audio.stopped, 1) << "the old scene's sounds end with it";
    EXPECT_EQ(window.field, nullptr) << "the field went with its scene";
    loop.run_frame(1.0 / 60);
    EXPECT_EQ(audio.stopped, 1);
    EXPECT_EQ(window.presented, 5);
}

TEST_F(HostLoopFrameTest, TheStepOfAFrameFollowsTheRealTimeSinceTheLastOneBegan)
{
    HostLoop loop(*engine, window);
    EXPECT_DOUBLE_EQ(loop.begin(100, 0), 1.0 / 60) << "the first frame";
    EXPECT_NEAR(loop.begin(100.02, 0), 0.02, 1e-9);
    EXPECT_NEAR(loop.begin(110.02, 0), HostLoop::longest_stall, 1e-9) << "10 s awake";
    EXPECT_NEAR(loop.begin(113.02, 2.95), 3, 1e-9) << "asleep for want of work";
}

} // namespace

/*
 * Drives small JSON scenes through a real Engine and checks behaviour lifecycle, routines, scene
 * changes, input, layout and the wording of scene file errors. Probe, the test behaviour used
 * most, writes its callbacks to g_trace; DragProbe, Waiter and Grower each provoke one awkward
 * situation. A test calls start() to get an engine on its scenes, changes objects directly, then
 * calls frames(), because starts, routines, queued input and scene loads wait for a frame. The
 * loader tests go to SceneFile::load instead and read its list of errors, and the last tests cover
 * the build list, timed work and random ranges.
 */
#include "platform/behaviours/behaviour.h"
#include "platform/engine/engine.h"
#include "platform/base/random.h"
#include "platform/base/text.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/picking.h"
#include "platform/scene/scene.h"
#include "platform/engine/scene_file.h"
#include "platform/io/content_source.h"
#include "platform/ui/input.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/widgets.h"
#include "support/engine_on.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

using namespace tavrosk;

namespace {

// Shared by the Probes of every scene and engine in a test, in call order. SetUp clears it,
// start() does not, so a test that wants only the later calls clears it at that point.
std::vector<std::string> g_trace;

struct Probe : Behaviour {
    static constexpr const char* kind = "Probe";
    int counter = 0;
    std::string label;
    ObjectRef target;
    Ref<Label> text;

    static void describe(Binder<Probe>& b)
    {
        b.field("counter", &Probe::counter)
            .field("label", &Probe::label)
            .field("target", &Probe::target)
            .field("text", &Probe::text)
            .op("bump", &Probe::bump)
            .op("add", &Probe::add)
            .op("go", &Probe::go)
            .op("wait_then_bump", &Probe::wait_then_bump);
    }
    // The label comes from the scene file, so an entry such as "a:created" also proves that the
    // fields are filled before created() runs.
    void trace(const std::string& what) { g_trace.push_back(label + ":" + what); }
    void created() override { trace("created"); }
    void on_enable() override { trace("enable"); }
    void on_disable() override { trace("disable"); }
    void start() override { trace("start"); }
    void frame() override { trace("frame"); }
    void bump() { ++counter; }
    void add(int n) { counter += n; }
    // load_scene only files a request; the scene changes at the end of a frame, so this object is
    // still there for the trace.
    void go(std::string scene)
    {
        engine().load_scene(scene);
        trace("after request"); // code after the request still runs
    }
    void wait_then_bump() { start_routine(after(1.0), "after"); }
    Routine after(double seconds)
    {
        co_await wait_seconds(seconds);
        ++counter;
        trace("resumed");
    }
};

// Takes the drags of the objects below it and notes what each drag pressed.
struct DragProbe : Behaviour, PointerHandler {
    static constexpr const char* kind = "DragProbe";
    static void describe(Binder<DragProbe>&) { }
    std::vector<std::string> pressed;
    unsigned pointer_events() const override { return Drag | EndDrag; }
    void on_drag(const PointerEventData& d) override { pressed.push_back(d.pressed ? d.pressed->name() : "-"); }
};

// A routine whose wait for a condition does whatever the test puts in the condition.
struct Waiter : Behaviour {
    static constexpr const char* kind = "Waiter";
    static void describe(Binder<Waiter>&) { }
    // Must be set before begin(): calling an empty std::function throws.
    std::function<bool(Waiter&)> condition;
    bool resumed = false;
    void begin() { start_routine(wait(), "wait"); }
    // The condition runs while the engine is working through this behaviour's routines, so
    // whatever it does to them happens in the middle of that work. resumed turns true only if the
    // routine outlives its own condition.
    Routine wait()
    {
        co_await wait_until([this] { return condition(*this); });
        resumed = true;
    }
    // Long enough to be still waiting at the end of the test, so each one counts in
    // routine_count().
    Routine idle() { co_await wait_seconds(100); }
};

// A pointer handler that adds components to its own object when the pointer goes down on it.
struct Grower : Behaviour, PointerHandler {
    static constexpr const char* kind = "Grower";
    static void describe(Binder<Grower>&) { }
    int downs = 0;
    unsigned pointer_events() const override { return Down; }
    // Adds sixteen at once, so that the object's component list grows, and may move in memory,
    // while the press is still being handed to its other handlers.
    void on_pointer_down(const PointerEventData&) override
    {
        ++downs;
        for (int i = 0; i < 16; ++i)
            object().add<Label>();
    }
};

// Has no kind, no describe() and no entry in the registry, so adding it must throw.
struct Unregistered : Behaviour { };

// engine is declared last and so destroyed first, while the registry and the folder it was built
// on still exist.
struct EngineTest : ::testing::Test {
    test::TempDir dir;
    Registry registry;
    std::unique_ptr<Engine> engine;

    void SetUp() override
    {
        g_trace.clear();
        registry.add<Probe>("Probe");
        registry.add<DragProbe>("DragProbe");
        registry.add<Waiter>("Waiter");
        registry.add<Grower>("Grower");
    }
    // May be called again within a test: the new engine replaces the old one, whose clock, log and
    // objects go with it, so a reference from probe() must be fetched again. The first scene given
    // is the one loaded. The ASSERT leaves only this function, not the test.
    void start(const std::vector<std::pair<std::string, std::string>>& scenes)
    {
        std::string error;
        engine = test::engine_on(registry, dir, scenes, error);
        ASSERT_TRUE(engine) << error;
    }
    // The cast is unchecked, so cls must name a class registered as Probe; at() throws when there
    // are fewer than n + 1. Behaviours under hidden objects count too.
    Probe& probe(const std::string& cls = "Probe", std::size_t n = 0)
    {
        return static_cast<Probe&>(*engine->scene()->behaviours_of(cls).at(n));
    }
    void frames(int n, double dt = 1.0 / 60)
    {
        for (int i = 0; i < n; ++i)
            engine->run_frame(dt);
    }
};

const char* two_probes = R"({"objects": [
  {"name": "A", "behaviours": [{"class": "Probe", "fields": {"label": "a"}}]},
  {"name": "B", "shown": false, "children": [
    {"name": "C", "tag": "t", "behaviours": [{"class": "Probe", "fields": {"label": "c"}}]}]}
]})";

TEST_F(EngineTest, LifecycleFollowsShownInHierarchy)
{
    start({ { "one", two_probes } });
    // The probe under a hidden parent is not created until its parent is shown.
    EXPECT_EQ(g_trace, (std::vector<std::string> { "a:created", "a:enable" }));
    frames(1);
    EXPECT_EQ(g_trace.back(), "a:frame");
    g_trace.clear();
    engine->scene()->find_path("B")->set_shown(true);
    EXPECT_EQ(g_trace, (std::vector<std::string> { "c:created", "c:enable" }));
    frames(1);
    // c starts before a's frame although A comes first in the scene: the pending starts run ahead
    // of the frame calls.
    EXPECT_EQ(g_trace, (std::vector<std::string> { "c:created", "c:enable", "c:start", "a:frame", "c:frame" }));
    g_trace.clear();
    engine->scene()->find_path("B")->set_shown(false);
    frames(1);
    EXPECT_EQ(g_trace, (std::vector<std::string> { "c:disable", "a:frame" }));
    // The child's own flag stays on inside the hidden parent.
    EXPECT_TRUE(engine->scene()->find_path("B/C")->shown());
    EXPECT_FALSE(engine->scene()->find_path("B/C")->shown_in_hierarchy());
}

TEST_F(EngineTest, FindSeesOnlyObjectsShownInHierarchy)
{
    start({ { "one", two_probes } });
    Scene& s = *engine->scene();
    // find and the tag lookups skip C while B is hidden; find_path does not, which is how the test
    // gets hold of B to show it.
    EXPECT_EQ(s.find("C"), nullptr);
    EXPECT_EQ(s.find_with_tag("t"), nullptr);
    s.find_path("B")->set_shown(true);
    EXPECT_EQ(s.find("C"), s.find_path("B/C"));
    EXPECT_EQ(s.find_all_with_tag("t").size(), 1u);
}

TEST_F(EngineTest, WaitSecondsResumesOnTheFirstFrameAtOrAfterItsDueTime)
{
    // The wait is due at 1.0. Steps of 0.2 reach it on frame 5, steps of 0.3 only on frame 4 (0.9,
    // then 1.2), and a step of 2.0 passes it on the first. Sums of 1/60 and 0.05 are inexact in
    // binary, yet rounding must not cost a frame.
    struct Case {
        double dt;
        int frames_before;
    } cases[] = { { 0.2, 5 }, { 0.3, 4 }, { 1.0 / 60, 60 }, { 0.05, 20 }, { 2.0, 1 } };
    for (const auto& c : cases) {
        start({ { "one", two_probes } });
        probe().wait_then_bump(); // started between frames at time 0
        frames(c.frames_before - 1, c.dt);
        EXPECT_EQ(probe().counter, 0) << "dt " << c.dt;
        frames(1, c.dt);
        EXPECT_EQ(probe().counter, 1) << "dt " << c.dt;
    }
}

TEST_F(EngineTest, RoutinesEndWhenStoppedHiddenOrTheSceneEnds)
{
    start({ { "one", two_probes }, { "two", two_probes } });
    Probe& a = probe();
    a.wait_then_bump();
    // Stopped by name before it was ever resumed; 120 frames are two seconds, twice the wait.
    a.stop_routine("after");
    frames(120);
    EXPECT_EQ(a.counter, 0);

    a.wait_then_bump();
    // No frame runs between hiding and showing, so the routine has to end in set_shown itself; a
    // check made only once a frame would miss it.
    engine->scene()->find_path("A")->set_shown(false);
    engine->scene()->find_path("A")->set_shown(true);
    frames(120);
    EXPECT_EQ(a.counter, 0) << "hiding the object ends its routines";
    EXPECT_EQ(a.routine_count(), 0u);

    a.wait_then_bump();
    a.go("two");
    // The first frame ends with the load of "two", the second makes it current. From here a refers
    // to an object of the scene that is gone, so the test looks at the trace instead of the
    // counter.
    frames(2);
    EXPECT_EQ(engine->current_scene_name(), "two");
    g_trace.clear();
    frames(120);
    // The Probe of "two" has the label a as well but starts no routine, so an "a:resumed" could
    // only come from the old scene.
    for (const auto& t : g_trace)
        EXPECT_NE(t, "a:resumed");
}

TEST_F(EngineTest, SceneLoadHappensAfterTheFrameAndTheLastRequestWins)
{
    start({ { "one", two_probes }, { "two", two_probes }, { "three", two_probes } });
    frames(1);
    EXPECT_EQ(engine->current_scene_name(), "one");
    probe().go("three");
    probe().go("two");
    EXPECT_EQ(g_trace.back(), "a:after request");
    EXPECT_EQ(engine->scene()->name(), "one") << "requests wait for the end of the frame";
    frames(1);
    // scene() changes at the end of the frame that loads it, while current_scene_name() follows
    // one frame later, after the new scene has run.
    EXPECT_EQ(engine->scene()->name(), "two");
    EXPECT_EQ(engine->current_scene_name(), "one") << "current once its first frame has run";
    frames(1);
    EXPECT_EQ(engine->current_scene_name(), "two");
    EXPECT_EQ(engine->scene_index(), 1);
    // Positions here run from 0 to 2. A wrong one is logged at the load and the running scene
    // stays.
    engine->load_scene(7);
    frames(1);
    EXPECT_EQ(engine->scene()->name(), "two") << "an unknown position loads nothing";
    EXPECT_TRUE(engine->log().contains("no scene at build position 7"));
}

// A source whose scene files arrive only when the test says so, as a browser's downloads do.
struct SlowContent final : ContentSource {
    FolderContent folder;
    std::set<std::string> arrived;
    // One entry per fetch, repeats included, so back() is the file the engine asked for last.
    std::vector<std::string> asked;
    explicit SlowContent(const std::string& dir)
        : folder(dir)
    {
    }
    // rfind with position 0 tests for the prefix "scenes/". Only scene files are held back, so a
    // scene built too early would fail on its own file and not on some other.
    std::optional<std::string> read(const std::string& relative) const override
    {
        if (relative.rfind("scenes/", 0) == 0 && !arrived.count(relative))
            return std::nullopt;
        return folder.read(relative);
    }
    bool has(const std::string& relative) const override { return folder.has(relative); }
    // Missing is for a file the folder does not have, Pending for one that exists but has not
    // arrived; the engine has to ask again after Pending. Unlike read, this holds back files
    // outside scenes/ too.
    Fetch fetch(const std::string& relative) override
    {
        asked.push_back(relative);
        if (!folder.has(relative))
            return Fetch::Missing;
        return arrived.count(relative) ? Fetch::Ready : Fetch::Pending;
    }
};

TEST_F(EngineTest, ASceneBuildsOnlyOnceItsFileHasArrivedAndTheOldOneRunsMeanwhile)
{
    start({ { "one", two_probes }, { "two", two_probes }, { "three", two_probes } });
    auto source = std::make_unique<SlowContent>(dir.path());
    // The engine takes ownership of the source in set_content, so the test keeps a reference to
    // change arrived while the engine uses it.
    SlowContent& content = *source;
    content.arrived.insert("scenes/one.json");
    engine->set_content(std::move(source));
    frames(1);
    probe().go("two");
    frames(3);
    EXPECT_EQ(engine->scene()->name(), "one") << "built before its file came";
    EXPECT_TRUE(engine->load_pending());
    EXPECT_EQ(content.asked.back(), "scenes/two.json");
    probe().go("three"); // a later request still wins over one being fetched
    content.arrived.insert("scenes/two.json");
    // The file of "two" is there now, but the request is for "three", whose fetch is still
    // pending.
    frames(1);
    EXPECT_EQ(engine->scene()->name(), "one");
    EXPECT_EQ(content.asked.back(), "scenes/three.json");
    content.arrived.insert("scenes/three.json");
    frames(1);
    EXPECT_EQ(engine->scene()->name(), "three");
    EXPECT_FALSE(engine->load_pending());
}

// A browser edits a field in its own text field and hands over the whole text as it stands.
TEST_F(EngineTest, AFieldTakesThePagesWholeTextAsItsContentTypeAndLimitAllow)
{
    start({ { "one", R"({"objects": [
      {"name": "Number", "rect": {"size": [400, 80]}, "input": {"content": "number", "limit": 8}},
      {"name": "Mail", "rect": {"size": [400, 80]}, "input": {"content": "email", "text": "old"}}
    ]})" } });
    // A number field drops the letter and keeps 8 characters: 2023a1001 becomes 20231001, and
    // twelve digits are cut to the first eight. An e-mail field drops the space but keeps ã, and
    // an empty text clears the field.
    struct Case {
        const char* field;
        const char* typed;
        const char* kept;
    } cases[] = {
        { "Number", "2023a1001", "20231001" },
        { "Number", "123456789012", "12345678" },
        { "Mail", "ana souza@escola.br", "anasouza@escola.br" },
        { "Mail", "joão.silva", "joão.silva" },
        { "Mail", "", "" },
    };
    for (const auto& c : cases) {
        Object* field = engine->scene()->find(c.field);
        engine->events().focus(field);
        engine->input().queue_field_text(c.typed);
        frames(1);
        EXPECT_EQ(field->get<TextInput>()->text, c.kept) << c.typed;
        // The caret goes to the end, counted as utf8_length counts: joão.silva is 11 bytes, as ã
        // takes two.
        EXPECT_EQ(engine->events().caret(), utf8_length(c.kept)) << c.typed;
    }
    engine->events().focus(nullptr);
    engine->input().queue_field_text("ignored");
    frames(1);
    EXPECT_EQ(engine->scene()->find("Mail")->get<TextInput>()->text, "") << "no field is being edited";
}

TEST_F(EngineTest, ButtonsRunTheirBindingsOnlyWhenShownAndInteractable)
{
    start({ { "one", R"({"objects": [
      {"name": "P", "behaviours": [{"class": "Probe", "fields": {"label": "p"}}]},
      {"name": "Panel", "shown": false},
      {"name": "Btn", "button": {"on_click": [
         {"call": "Probe.bump"}, {"call": "Probe.add", "on": "P", "arg": 10}, {"show": "Panel"}]}}
    ]})" } });
    Scene& s = *engine->scene();
    auto* button = s.find_path("Btn")->get<Button>();
    // Runs the three bindings: bump makes 1, add makes 11, and the panel is shown. The first has
    // no "on" and finds the Probe by its class, since the button's own object carries none.
    ASSERT_TRUE(button->press());
    EXPECT_EQ(probe().counter, 11);
    EXPECT_TRUE(s.find_path("Panel")->shown());
    EXPECT_EQ(engine->selected(), s.find_path("Btn"));
    // Each obstacle is tried by itself: first not interactable but shown, then interactable but
    // hidden. The counter staying at 11 shows that no binding ran.
    button->interactable = false;
    EXPECT_FALSE(button->press());
    button->interactable = true;
    s.find_path("Btn")->set_shown(false);
    EXPECT_FALSE(button->press());
    EXPECT_EQ(probe().counter, 11);
}

TEST_F(EngineTest, DropdownChangeHandlerRunsOnlyWhenTheValueChanges)
{
    start({ { "one", R"({"objects": [{"name": "D", "dropdown": {"options": ["a", "b", "c"]}}]})" } });
    auto* d = engine->scene()->find_path("D")->get<Dropdown>();
    std::vector<int> seen;
    d->on_value_changed.add_listener([&](int v) { seen.push_back(v); });
    // The value starts at 0, so this is no change. The listener hears 2 once, nothing for the
    // repeated 2 or for 9, which is clamped to index 2, and then 1.
    d->set_value(0);
    d->set_value(2);
    d->set_value(2);
    d->set_value(9); // clamped to the last option: no change
    d->set_value(1);
    EXPECT_EQ(seen, (std::vector<int> { 2, 1 }));
    EXPECT_EQ(d->caption(), "b");
}

TEST_F(EngineTest, CopiesOfATemplateReferToTheirOwnObjects)
{
    start({ { "one", R"({"objects": [
      {"name": "Holder"},
      {"name": "Template", "shown": false, "children": [
        {"name": "Caption", "label": {"text": "x"}},
        {"name": "Logic", "behaviours": [{"class": "Probe", "fields": {"label": "t", "target": "Template/Caption",
                                                                         "text": "Template/Caption", "counter": 5}}]},
        {"name": "Btn", "button": {"on_click": [{"call": "Probe.bump", "on": "Template/Logic"}]}}]}
    ]})" } });
    Scene& s = *engine->scene();
    // Paths in the template's fields and bindings, such as "Template/Caption", point inside it; in
    // the copy they must point to the copy's own children.
    Object& copy = s.instantiate(*s.find_path("Template"), s.find_path("Holder"), Vec3 { 10, 20, 0 });
    EXPECT_TRUE(g_trace.empty()) << "the copy is hidden like its template";
    copy.set_shown(true);
    // Holder stands before Template in the scene, so the copy's Probe comes first. The ASSERT
    // after it makes sure of that.
    auto* logic = static_cast<Probe*>(s.behaviours_of("Probe").at(0));
    ASSERT_EQ(&logic->object(), copy.child(1));
    EXPECT_EQ(logic->counter, 5);
    EXPECT_EQ(logic->target.get(), copy.child(0));
    EXPECT_EQ(&logic->text->object(), copy.child(0));
    copy.child(2)->get<Button>()->press();
    EXPECT_EQ(logic->counter, 6) << "the copied button calls the copied behaviour";
    EXPECT_FLOAT_EQ(copy.position().x, 10);
    EXPECT_FLOAT_EQ(copy.position().y, 20);
}

TEST_F(EngineTest, DestroyedObjectsGoAfterTheFrameAndHandlesSeeIt)
{
    start({ { "one", two_probes } });
    Scene& s = *engine->scene();
    // A handle and not a bare pointer: it still finds the object after destroy(), which takes
    // effect with the frame, and tests false once the object is gone.
    ObjectRef a = s.find_path("A")->ref();
    s.destroy(*a);
    EXPECT_TRUE(a);
    frames(1);
    EXPECT_FALSE(a);
    EXPECT_EQ(s.find_path("A"), nullptr);
}

// Each bad scene names the scene, the object and what is wrong.
TEST_F(EngineTest, SceneFileProblemsAreNamed)
{
    struct Case {
        const char* json;
        const char* expect;
    } cases[] = {
        { R"({"objects": [{"name": "X", "behaviours": [{"class": "Nope"}]}]})",
            "object \"X\": unknown behaviour class \"Nope\"" },
        { R"({"objects": [{"name": "X", "behaviours": [{"class": "Probe", "fields": {"nope": 1}}]}]})",
            "Probe: unknown field \"nope\"" },
        { R"({"objects": [{"name": "X", "behaviours": [{"class": "Probe", "fields": {"counter": "1"}}]}]})",
            "Probe.counter (int): expects a number" },
        { R"({"objects": [{"name": "X", "behaviours": [{"class": "Probe", "fields": {"target": "Y/Z"}}]}]})",
            "no object at path \"Y/Z\"" },
        { R"({"objects": [{"name": "X", "behaviours": [{"class": "Probe", "fields": {"text": "X"}}]}]})",
            "object \"X\" has no Label" },
        { R"({"objects": [{"name": "X", "button": {"on_click": [{"call": "Probe.fly"}]}}]})",
            "Probe has no operation \"fly\"" },
        { R"({"objects": [{"name": "X", "button": {"on_click": [{"call": "Probe.bump"}]}}]})",
            "no object of the scene carries Probe" },
        { R"({"objects": [{"name": "X", "button": {"on_click": [{"show": "Nowhere"}]}}]})",
            "object \"X\": button.on_click[0]: no object at path \"Nowhere\"" },
        { R"({"objects": [{"name": "X", "button": {"on_click": [{"play": "X"}]}}]})", "has no SoundSource" },
        { R"({"objects": [{"name": "X", "lable": {}}]})", "object: unknown key \"lable\"" },
        { R"({"objects": [{"name": "X", "prefab": "missing.json"}]})", "prefab \"missing.json\"" },
        { R"({"objects": [)", "is not valid JSON" },
        { R"({"objects": [{"tag": "x"}]})", "an object without a \"name\"" },
        { R"({"objects": [{"name": "X", "aspect": {"mode": "stretch"}}]})", "aspect: \"mode\" is" },
        { R"({"objects": [{"name": "X"}], "on_open": [{"hide": "Y"}]})", "on_open[0]: no object at path \"Y\"" },
    };
    test::write_content(dir, { { "bad", "{}" } });
    EngineConfig config;
    config.content_dir = dir.path();
    Engine e(registry, config);
    for (const auto& c : cases) {
        dir.write("scenes/bad.json", c.json);
        std::vector<std::string> errors;
        EXPECT_EQ(SceneFile::load(e, "bad", 0, errors), nullptr) << c.json;
        // Stops here when there is no message, as front() on an empty vector is undefined.
        ASSERT_FALSE(errors.empty()) << c.json;
        EXPECT_NE(errors.front().find("scene \"bad\""), std::string::npos) << errors.front();
        EXPECT_NE(errors.front().find(c.expect), std::string::npos) << errors.front();
    }
}

// A built-in component's block: each key's problem worded as scene authors know it, every one
// reported in the order of the component's keys, the file checks after them.
TEST_F(EngineTest, BuiltInComponentProblemsAreWordedWhole)
{
    // expect holds the messages in the order of the component's keys and not of the file: the
    // second label writes align before color, yet color is reported first. Missing files come
    // last, so "raycast" precedes the sprite that was written before it.
    struct Case {
        const char* block;
        std::vector<std::string> expect;
    } cases[] = {
        { R"("label": {"text": 3, "size": "big", "color": "red", "align": "middle"})",
            { "\"text\" has the wrong type", "\"size\" has the wrong type",
                "\"color\" expects a colour \"#rrggbb\" or \"#rrggbbaa\"",
                "label: \"align\" is left, center or right" } },
        { R"("label": {"align": 1, "color": "#12345g"})",
            { "\"color\" expects a colour \"#rrggbb\" or \"#rrggbbaa\"", "\"align\" has the wrong type" } },
        { R"("input": {"content": "phone", "limit": "x", "on_end_edit": []})",
            { "\"limit\" has the wrong type", "input: \"content\" is standard, email, number or password" } },
        { R"("collider": {"shape": "cone", "center": [1], "size": [1, 2, 3, 4]})",
            { "collider: \"shape\" is box or sphere", "\"center\" expects [x, y] or [x, y, z]",
                "\"size\" expects [x, y] or [x, y, z]" } },
        { R"("picture": {"sprite": "gone.png", "radius": true, "raycast": 1})",
            { "\"raycast\" has the wrong type", "picture: no file \"gone.png\" in the content folder" } },
        { R"("sound": {"clip": "gone.wav", "loop": "yes"})",
            { "\"loop\" has the wrong type", "sound: no file \"gone.wav\" in the content folder" } },
        { R"("dropdown": {"options": "a", "value": "b", "colour": 1})",
            { "dropdown: unknown key \"colour\"", "\"options\" has the wrong type", "\"value\" has the wrong type" } },
        { R"("canvas": [])", { "canvas must be an object" } },
    };
    test::write_content(dir, { { "bad", "{}" } });
    EngineConfig config;
    config.content_dir = dir.path();
    Engine e(registry, config);
    for (const auto& c : cases) {
        dir.write("scenes/bad.json", std::string(R"({"objects": [{"name": "X", )") + c.block + "}]}");
        std::vector<std::string> errors;
        EXPECT_EQ(SceneFile::load(e, "bad", 0, errors), nullptr) << c.block;
        std::vector<std::string> expect;
        for (const auto& what : c.expect)
            expect.push_back("scene \"bad\", object \"X\": " + what);
        // The whole lists are compared, so an extra message, a missing one or a changed order
        // fails.
        EXPECT_EQ(errors, expect) << c.block;
    }
}

// The keys land in their components as scene files have always given them.
TEST_F(EngineTest, BuiltInComponentKeysAreRead)
{
    test::write_content(dir,
        { { "keys",
            R"({"objects": [{"name": "X",
                "label": {"text": "Hi", "size": 20, "color": "#ff000080", "align": "right", "bold": true},
                "dropdown": {"options": ["a", "b"], "value": 7},
                "input": {"limit": 4.0, "content": "password"},
                "aspect": {"ratio": 2, "mode": "envelope_parent"},
                "collider": {"shape": "sphere", "center": [1, 2], "size": [1, 2, 3]}}]})" } });
    EngineConfig config;
    config.content_dir = dir.path();
    Engine e(registry, config);
    std::vector<std::string> errors;
    auto scene = SceneFile::load(e, "keys", 0, errors);
    ASSERT_NE(scene, nullptr) << (errors.empty() ? "" : errors.front());
    Object* x = scene->find_path("X");
    ASSERT_NE(x, nullptr);
    const Label& l = *x->get<Label>();
    EXPECT_EQ(l.text, "Hi");
    EXPECT_FLOAT_EQ(l.font_size, 20);
    EXPECT_FLOAT_EQ(l.color.r, 1);
    EXPECT_FLOAT_EQ(l.color.g, 0);
    // The last byte of #ff000080 is the alpha: hexadecimal 80 is 128 of 255.
    EXPECT_NEAR(l.color.a, 128 / 255.0f, 1e-6);
    EXPECT_EQ(l.align, TextAlign::Right);
    EXPECT_TRUE(l.bold);
    EXPECT_EQ(x->get<Dropdown>()->value(), 1); // clamped to the options
    EXPECT_EQ(x->get<TextInput>()->character_limit, 4);
    EXPECT_EQ(x->get<TextInput>()->content, TextInput::Content::Password);
    EXPECT_EQ(x->get<AspectRatioFitter>()->mode, AspectRatioFitter::Mode::EnvelopeParent);
    EXPECT_FLOAT_EQ(x->get<AspectRatioFitter>()->aspect_ratio, 2);
    const Collider& c = *x->get<Collider>();
    EXPECT_EQ(c.shape, Collider::Shape::Sphere);
    EXPECT_FLOAT_EQ(c.center.y, 2);
    EXPECT_FLOAT_EQ(c.center.z, 0);
    EXPECT_FLOAT_EQ(c.size.z, 3);
}

// Objects nested n levels deep, each named Step, the deepest one carrying extra keys.
std::string steps(int n, const std::string& deepest = "")
{
    // Built with loops so that 100000 levels need no recursion here. steps(2) opens the first
    // object and its children, writes the second with deepest and "}", then closes with one "]}".
    // n must be at least 1: for 0 the text is empty.
    std::string s;
    for (int i = 0; i < n; ++i)
        s += R"({"name": "Step")" + std::string(i + 1 == n ? deepest + "}" : R"(, "children": [)");
    for (int i = 1; i < n; ++i)
        s += "]}";
    return s;
}

// What the content decides (prefabs within prefabs, nesting) never makes the loader recurse
// without end: loops and depths past the bounds are named, and what is sound still loads.
TEST_F(EngineTest, PrefabLoopsAndDeepNestingAreNamedNotFollowed)
{
    const int deepest = SceneFile::max_object_depth;
    // 64 Steps make 129 nested levels of JSON: 2 for the scene, 64 objects and 63 lists of
    // children. That is under the 256 of the file, so one object more meets the object bound,
    // while 100000 meet the file bound first. Loops are found on the tidied path:
    // "parts/../parts/a.json" counts as "parts/a.json".
    struct Case {
        std::string scene;
        std::map<std::string, std::string> prefabs;
        const char* expect; // empty: the scene loads
    } cases[] = {
        { "{\"objects\": [" + steps(deepest) + "]}", {}, "" },
        { "{\"objects\": [" + steps(deepest + 1) + "]}", {}, "objects nest deeper than 64 levels" },
        { "{\"objects\": [" + steps(100000) + "]}", {}, "nests deeper than 256 levels" },
        { "{\"objects\": [" + steps(3, R"(, "note": )" + std::string(100000, '[') + std::string(100000, ']')) + "]}",
            {}, "object \"Step/Step/Step\": the file nests deeper than 256 levels" },
        // The same prefab side by side, and two ways to one prefab, are no loop.
        { R"({"objects": [{"name": "Top", "children": [{"prefab": "a.json"}, {"prefab": "./a.json"}, {"prefab": "b.json"}]}]})",
            { { "a.json", R"({"name": "A", "children": [{"prefab": "c.json"}]})" },
                { "b.json", R"({"name": "B", "children": [{"prefab": "c.json"}]})" },
                { "c.json", R"({"name": "C"})" } },
            "" },
        { R"({"objects": [{"name": "Top", "children": [{"prefab": "a.json"}]}]})",
            { { "a.json", R"({"name": "A", "children": [{"prefab": "a.json"}]})" } },
            "object \"Top/A/A\": prefab \"a.json\" includes itself (a.json -> a.json)" },
        { R"({"objects": [{"prefab": "parts/a.json"}]})",
            { { "parts/a.json", R"({"name": "A", "children": [{"prefab": "parts/b.json", "name": "Bee"}]})" },
                { "parts/b.json", R"({"name": "B", "children": [{"prefab": "parts/../parts/a.json"}]})" } },
            "object \"A/Bee/A\": prefab \"parts/a.json\" includes itself (parts/a.json -> parts/b.json -> "
            "parts/a.json)" },
        { R"({"objects": [{"name": "Top", "children": [{"prefab": "deep.json"}]}]})", { { "deep.json", steps(300) } },
            "object \"Top\": prefab \"deep.json\": the file nests deeper than 256" },
    };
    test::write_content(dir, { { "bad", "{}" } });
    EngineConfig config;
    config.content_dir = dir.path();
    Engine e(registry, config);
    for (const auto& c : cases) {
        dir.write("scenes/bad.json", c.scene);
        // The files stay on disk for the next cases, so each case has to write every prefab it
        // names.
        for (const auto& [file, json] : c.prefabs)
            dir.write(file, json);
        std::vector<std::string> errors;
        auto scene = SceneFile::load(e, "bad", 0, errors);
        // Some scenes are megabytes long; the start is enough to recognise a failed case.
        std::string what = c.scene.substr(0, 120);
        if (!*c.expect) {
            EXPECT_NE(scene, nullptr) << what << (errors.empty() ? "" : errors.front());
            continue;
        }
        EXPECT_EQ(scene, nullptr) << what;
        // One problem, one message: it must not be repeated for each level on the way back up.
        ASSERT_EQ(errors.size(), 1u) << what;
        EXPECT_NE(errors.front().find("scene \"bad\""), std::string::npos) << errors.front();
        EXPECT_NE(errors.front().find(c.expect), std::string::npos) << errors.front();
    }
}

// The looping object alone is skipped; the content check still sees the rest of the scene.
TEST_F(EngineTest, APrefabLoopSkipsOnlyItsObject)
{
    test::write_content(dir, { { "loop", R"({"objects": [{"name": "Top", "children": [
        {"prefab": "a.json"}, {"name": "Sibling", "label": {"text": "still here"}}]}]})" } });
    dir.write("a.json", R"({"name": "A", "children": [{"name": "Kept"}, {"prefab": "a.json"}]})");
    EngineConfig config;
    config.content_dir = dir.path();
    Engine e(registry, config);
    std::vector<std::string> errors;
    // With the last argument true, load returns the scene in spite of the error; the calls without
    // it give null for the same kind of loop.
    auto scene = SceneFile::load(e, "loop", 0, errors, true);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    // The first use of a.json is built with its child Kept; only the use inside it is left out.
    EXPECT_NE(scene->find_path("Top/A/Kept"), nullptr);
    EXPECT_EQ(scene->find_path("Top/A/A"), nullptr);
    EXPECT_NE(scene->find_path("Top/Sibling"), nullptr);
}

TEST_F(EngineTest, AspectFittersKeepTheirRatioAgainstTheParent)
{
    // A 400 x 200 frame; each child wants 1:1 (or 2:1 for the side-controlled modes).
    start({ { "fit", R"({"objects": [{"name": "Frame", "rect": {"size": [400, 200]}, "children": [
        {"name": "Fit", "rect": {"size": [10, 10]}, "aspect": {"ratio": 1}},
        {"name": "Cover", "rect": {"size": [10, 10]}, "aspect": {"ratio": 1, "mode": "envelope_parent"}},
        {"name": "Wide", "rect": {"size": [10, 10]}, "aspect": {"ratio": 0.5, "mode": "fit_in_parent"}},
        {"name": "Tall", "rect": {"size": [300, 10]}, "aspect": {"ratio": 2, "mode": "width_controls_height"}},
        {"name": "Side", "rect": {"fill": true}, "aspect": {"ratio": 4, "mode": "height_controls_width"}},
        {"name": "Off", "rect": {"size": [30, 20]}, "aspect": {"ratio": 0}}]}]})" } });
    frames(1);
    // The parent is 400 x 200. Fit takes the largest square inside it, 200; Cover the smallest
    // square around it, 400. Wide is 200 high and so 100 wide, Tall is 300 / 2 = 150 high, Side is
    // 200 x 4 = 800 wide. A ratio of 0 leaves Off at its own size.
    struct Case {
        const char* path;
        Vec2 size;
    } cases[] = {
        { "Frame/Fit", { 200, 200 } },
        { "Frame/Cover", { 400, 400 } },
        { "Frame/Wide", { 100, 200 } },
        { "Frame/Tall", { 300, 150 } },
        { "Frame/Side", { 800, 200 } },
        { "Frame/Off", { 30, 20 } },
    };
    for (const auto& c : cases) {
        Vec2 size = engine->scene()->find_path(c.path)->rect_size();
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.path;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.path;
    }
    // A new ratio (the camera's picture size, say) takes effect in the next frame.
    engine->scene()->find_path("Frame/Fit")->get<AspectRatioFitter>()->aspect_ratio = 2;
    frames(1);
    EXPECT_FLOAT_EQ(engine->scene()->find_path("Frame/Fit")->rect_size().x, 400);
    EXPECT_FLOAT_EQ(engine->scene()->find_path("Frame/Fit")->rect_size().y, 200);
    // Fitted rectangles stay centred on the parent.
    EXPECT_FLOAT_EQ(engine->scene()->find_path("Frame/Cover")->local_position().y, 0);
}

TEST_F(EngineTest, ScrollListsMoveOnlyAlongTheirAxes)
{
    // A printf pattern: the first %s is the name, the second the scroll settings. The content is
    // 600 x 300 in a 200 x 100 window, so it can travel 400 across and 200 down.
    const char* list = R"({"name": "%s", "rect": {"size": [200, 100]}, "scroll": %s, "children": [
        {"name": "Content", "rect": {"anchor_min": [0, 1], "anchor_max": [0, 1], "pivot": [0, 1], "size": [600, 300]}}]})";
    auto with = [&](const char* name, const char* scroll) {
        char buf[512];
        // Cut off at 511 characters, which the pattern with these short arguments stays well
        // under; a longer one would leave broken JSON.
        std::snprintf(buf, sizeof buf, list, name, scroll);
        return std::string(buf);
    };
    // With no settings a list moves vertically only, so Side has to turn that off and Both needs
    // only to turn horizontal on.
    start({ { "lists",
        R"({"objects": [)" + with("Side", R"({"vertical": false, "horizontal": true})") + ", "
            + with("Both", R"({"horizontal": true})") + ", " + with("Down", "{}") + "]}" } });
    auto* scene = engine->scene();
    for (const char* name : { "Side", "Both", "Down" })
        scene->find(name)->get<ScrollList>()->scroll_by({ -200, 100 }); // a drag up and to the left
    frames(1);
    // A shift of 200 out of 400 gives 0.5 across. The vertical position counts down from 1 at the
    // top: 1 - 100 / 200 = 0.5. A closed axis keeps its start value and its offset of 0.
    struct Case {
        const char* name;
        float horizontal, vertical; // normalized positions
        Vec2 offset; // of the content from its resting place
    } cases[] = {
        { "Side", 0.5f, 1, { -200, 0 } },
        { "Both", 0.5f, 0.5f, { -200, 100 } },
        { "Down", 0, 0.5f, { 0, 100 } },
    };
    for (const auto& c : cases) {
        auto& s = *scene->find(c.name)->get<ScrollList>();
        EXPECT_FLOAT_EQ(s.horizontal_position, c.horizontal) << c.name;
        EXPECT_FLOAT_EQ(s.normalized_position, c.vertical) << c.name;
        Vec2 at = s.content()->rect().anchored_position;
        EXPECT_FLOAT_EQ(at.x, c.offset.x) << c.name;
        EXPECT_FLOAT_EQ(at.y, c.offset.y) << c.name;
    }
    // Past the end a list stops at the end.
    scene->find("Both")->get<ScrollList>()->scroll_by({ -5000, 5000 });
    EXPECT_FLOAT_EQ(scene->find("Both")->get<ScrollList>()->horizontal_position, 1);
    EXPECT_FLOAT_EQ(scene->find("Both")->get<ScrollList>()->normalized_position, 0);
}

TEST_F(EngineTest, OnOpenRunsOnceAfterTheFirstStartsAndNotForLaterBehaviours)
{
    start({ { "open", R"({"objects": [
        {"name": "A", "behaviours": [{"class": "Probe", "fields": {"label": "a"}}]},
        {"name": "Later", "shown": false, "behaviours": [{"class": "Probe", "fields": {"label": "l"}}]}],
      "on_open": [{"call": "Probe.add", "on": "A", "arg": 5}, {"show": "Later"}]})" } });
    auto& a = probe();
    EXPECT_EQ(a.counter, 0); // not before the first frame's starts
    frames(1);
    EXPECT_EQ(a.counter, 5);
    EXPECT_TRUE(engine->scene()->find_path("Later")->shown());
    // "Later" was shown by on_open; its start on the next frame does not run on_open again.
    frames(3);
    EXPECT_EQ(a.counter, 5);
    // Makes sure that Later really started, since otherwise the unchanged counter would prove
    // nothing.
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "l:start"), 1);
}

TEST_F(EngineTest, RowsLineUpShownChildrenInOrderAndWrap)
{
    // A 300-wide row of 100-wide tiles with 20 between: two fit a line, the third wraps.
    start({ { "row", R"({"objects": [{"name": "Row", "rect": {"size": [300, 200]}, "row": {"spacing": 20},
        "children": [
          {"name": "a", "rect": {"size": [100, 40]}}, {"name": "gone", "shown": false, "rect": {"size": [100, 40]}},
          {"name": "b", "rect": {"size": [100, 40]}}, {"name": "c", "rect": {"size": [100, 40]}}]},
        {"name": "Answer", "rect": {"size": [300, 200]}, "row": {}}]})" } });
    frames(1);
    auto at = [&](const char* path) { return engine->scene()->find_path(path)->rect().anchored_position; };
    // a and b take 100 + 20 + 100 = 220, centred at -60 and 60; with c it would be 340, more than
    // 300. The two lines of 40 with 20 between are centred at 30 and -30. The hidden tile between
    // a and b takes no room.
    struct Case {
        const char* path;
        Vec2 pos;
    } cases[] = { { "Row/a", { -60, 30 } }, { "Row/b", { 60, 30 } }, { "Row/c", { 0, -30 } } };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(at(c.path).x, c.pos.x) << c.path;
        EXPECT_FLOAT_EQ(at(c.path).y, c.pos.y) << c.path;
    }
    // A tile moved to another row takes its place there; the rest close up in the next frame.
    engine->scene()->find_path("Row/a")->set_parent(engine->scene()->find_path("Answer"));
    // b and c now share one line, so they take the places at -60 and 60 and the line moves to the
    // middle; a is alone in its row and sits at the centre.
    frames(1);
    EXPECT_FLOAT_EQ(at("Row/b").x, -60);
    EXPECT_FLOAT_EQ(at("Row/c").x, 60);
    EXPECT_FLOAT_EQ(at("Row/c").y, 0);
    EXPECT_FLOAT_EQ(at("Answer/a").x, 0);
    EXPECT_FLOAT_EQ(at("Answer/a").y, 0);
}

TEST_F(EngineTest, ADragTellsItsHandlerAboveWhatThePointerWentDownOn)
{
    // A board that holds a picture takes the picture's drag; the picture is no control.
    start({ { "drag", R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
        {"name": "Board", "rect": {"fill": true}, "behaviours": [{"class": "DragProbe"}], "children": [
          {"name": "Picture", "rect": {"size": [100, 100]}, "picture": {}}]}]}]})" } });
    frames(1);
    auto& board = static_cast<DragProbe&>(*engine->scene()->behaviours_of("DragProbe").at(0));
    // aside is 30 from the centre and the picture reaches 50, so the pointer stays over the
    // picture.
    Vec2 centre { engine->screen_size().x / 2, engine->screen_size().y / 2 }, aside { centre.x + 30, centre.y };
    engine->input().queue_pointer(Input::PointerPhase::Down, centre);
    engine->input().queue_pointer(Input::PointerPhase::Move, aside);
    engine->input().queue_pointer(Input::PointerPhase::Up, aside);
    frames(1);
    // The same drag as a script makes it, given the object and not a screen position. Each way
    // hands the board one drag event, with the picture as the pressed object even though the board
    // handles it.
    engine->events().drag(*engine, *engine->scene()->find_path("Canvas/Board/Picture"), { 0, 0 }, nullptr);
    EXPECT_EQ(board.pressed, (std::vector<std::string> { "Picture", "Picture" })); // the window's and the driver's
}

TEST_F(EngineTest, AConditionMayEndOrAddToTheRoutinesOfItsOwnBehaviour)
{
    // The condition returns true in the first three cases, yet the routine resumes only where it
    // is still alive afterwards. A condition that throws ends its routine and is logged, and the
    // frames go on.
    struct Case {
        const char* what;
        std::function<bool(Waiter&)> condition;
        bool resumes;
        std::size_t routines_after;
    } cases[] = {
        { "hides its own object",
            [](Waiter& w) {
                w.object().set_shown(false);
                return true;
            },
            false, 0 },
        { "stops its own routine",
            [](Waiter& w) {
                w.stop_routine("wait");
                return true;
            },
            false, 0 },
        { "starts routines",
            [](Waiter& w) {
                for (int i = 0; i < 64; ++i) // enough to move the routine list in memory
                    w.start_routine(w.idle(), "idle");
                return true;
            },
            true, 64 },
        { "throws", [](Waiter&) -> bool { throw std::runtime_error("no camera"); }, false, 0 },
    };
    for (const auto& c : cases) {
        start({ { "one", R"({"objects": [{"name": "W", "behaviours": [{"class": "Waiter"}]}]})" } });
        auto& w = static_cast<Waiter&>(*engine->scene()->behaviours_of("Waiter").at(0));
        w.condition = c.condition;
        w.begin();
        frames(3);
        EXPECT_EQ(w.resumed, c.resumes) << c.what;
        // 64 means that the finished routine left the list and that the condition was not called a
        // second time, which would have added 64 more.
        EXPECT_EQ(w.routine_count(), c.routines_after) << c.what;
    }
    EXPECT_TRUE(engine->log().contains("routine failed: no camera"));
}

TEST_F(EngineTest, AHandlerMayAddComponentsToItsObjectWhileThePressIsHandled)
{
    start({ { "one", R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
        {"name": "Tile", "rect": {"fill": true}, "picture": {},
         "behaviours": [{"class": "Grower"}, {"class": "Grower"}]}]}]})" } });
    frames(1);
    engine->input().queue_pointer(Input::PointerPhase::Down, { 540, 960 });
    engine->input().queue_pointer(Input::PointerPhase::Up, { 540, 960 });
    frames(1);
    // The first handler's additions must neither skip the second Grower nor call one twice.
    for (auto* g : engine->scene()->behaviours_of<Grower>("Grower"))
        EXPECT_EQ(g->downs, 1) << "each handler there when the press came, once";
    // The picture and the two Growers make 3; the Growers add 16 labels each.
    EXPECT_EQ(engine->scene()->find_path("Canvas/Tile")->components().size(), 3u + 32u);
}

TEST_F(EngineTest, ATemplateCopiedIntoItsOwnSubtreeIsCopiedOnce)
{
    start({ { "one", R"({"objects": [{"name": "Template", "children": [
        {"name": "Slot"}, {"name": "Logic", "behaviours": [{"class": "Probe", "fields": {"target": "Template/Slot"}}]}]}]})" } });
    Scene& s = *engine->scene();
    Object& slot = *s.find_path("Template/Slot");
    // The copy lands inside the template, so what is to be copied must be settled before the copy
    // is attached; otherwise Slot would be copied with the copy in it, and so on without end.
    Object& copy = s.instantiate(*s.find_path("Template"), &slot);
    EXPECT_EQ(copy.parent(), &slot);
    ASSERT_EQ(copy.child_count(), 2u);
    EXPECT_EQ(copy.child(0)->child_count(), 0u) << "the copy holds no copy of itself";
    EXPECT_EQ(slot.child_count(), 1u);
    EXPECT_EQ(s.behaviours_of("Probe").size(), 2u);
    EXPECT_EQ(copy.child(1)->get<Probe>()->target.get(), copy.child(0)) << "references inside the copy follow it";
}

TEST_F(EngineTest, ABehaviourAddedInCodeHasTheClassItIsRegisteredUnder)
{
    start({ { "one", two_probes } });
    Object& a = *engine->scene()->find_path("A");
    // Added by type, with no scene file naming its class; the name comes from the registry, so
    // lookups by class and copies work as for the others.
    Probe& added = a.add<Probe>();
    EXPECT_EQ(added.class_name(), "Probe");
    EXPECT_EQ(engine->scene()->behaviours_of("Probe").size(), 3u);
    added.class_info().op("add")->invoke(added, OpArg::of(4));
    EXPECT_EQ(added.counter, 4);
    // A copy of its object copies it through its class.
    Object& copy = engine->scene()->instantiate(a, nullptr);
    EXPECT_EQ(copy.get_in_children<Probe>()->class_name(), "Probe");
    EXPECT_THROW(a.add<Unregistered>(), std::logic_error);
}

TEST_F(EngineTest, AFailedLoadHidesItsOverlayAndTheScreenStays)
{
    // Two ways to fail: a name the build list does not have, and a listed scene whose file is not
    // valid JSON.
    struct Case {
        const char* scene;
        const char* log;
    } cases[] = {
        { "nowhere", "cannot load scene: scene \"nowhere\" is not in the build list" },
        { "broken", "cannot load scene: scene \"broken\":" },
    };
    for (const auto& c : cases) {
        start({ { "one", R"({"objects": [{"name": "Loading", "shown": false}, {"name": "Other"}]})" },
            { "broken", R"({"objects": [)" } });
        frames(1);
        Scene* before = engine->scene();
        engine->load_scene(c.scene, before->find_path("Loading")->ref());
        EXPECT_TRUE(before->find_path("Loading")->shown());
        frames(1);
        EXPECT_EQ(engine->scene(), before) << c.scene;
        EXPECT_FALSE(before->find_path("Loading")->shown()) << c.scene;
        EXPECT_TRUE(engine->log().contains(c.log)) << c.scene;
        // The overlay of a load that works stays up until its scene goes.
        engine->load_scene("one", before->find_path("Loading")->ref());
        frames(1);
        // From here before is only compared, not followed, as its scene has been replaced.
        EXPECT_NE(engine->scene(), before);
    }
}

// A button under a transparent cover that takes pointer input, the way a quiz screen covers its
// answers once one is right; "Free" stands beside the cover.
const char* covered_answers = R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
    {"name": "Answer", "rect": {"pos": [0, 200], "size": [400, 120]}, "picture": {},
     "button": {"on_click": [{"call": "Probe.bump", "on": "P"}]},
     "children": [{"name": "Face", "rect": {"fill": true}, "picture": {}}]},
    {"name": "Free", "rect": {"pos": [0, -700], "size": [400, 120]}, "picture": {},
     "button": {"on_click": [{"call": "Probe.add", "on": "P", "arg": 100}]}},
    {"name": "Cover", "shown": false, "rect": {"pos": [0, 200], "size": [1080, 800]}, "picture": {"color": "#ffffff00"}},
    {"name": "Strip", "shown": false, "rect": {"pos": [0, 200], "size": [1080, 40]}, "picture": {}},
    {"name": "Glass", "shown": false, "rect": {"fill": true}, "picture": {"raycast": false}}]},
  {"name": "P", "behaviours": [{"class": "Probe", "fields": {"label": "p"}}]}]})";

TEST_F(EngineTest, ACoveredButtonTakesNoPressByPointerKeyOrScript)
{
    // Answer lies from 140 to 260 in height. Cover runs from -200 to 600 and hides it whole; Strip
    // runs from 180 to 220, over the middle, and leaves 40 above and below. Face, a child of
    // Answer, covers it too but does not block its own button.
    struct Case {
        const char* shown; // what lies over the answer
        bool pressable;
    } cases[] = {
        { nullptr, true }, { "Canvas/Cover", false },
        { "Canvas/Strip", true }, // a part of the answer is still there to press
        { "Canvas/Glass", true }, // it takes no pointer input
    };
    for (const auto& c : cases) {
        start({ { "one", covered_answers } });
        Scene& s = *engine->scene();
        if (c.shown)
            s.find_path(c.shown)->set_shown(true);
        frames(1);
        Object& answer = *s.find_path("Canvas/Answer");
        const char* what = c.shown ? c.shown : "nothing";
        EXPECT_EQ(answer.get<Button>()->can_press(), c.pressable) << what;
        // The keyboard: Tab visits what can be pressed, Enter presses the selected control.
        engine->input().queue_key(Input::KeyTab);
        frames(1);
        // Nothing is selected at first, so Tab goes to the first control that can be pressed:
        // Answer, or Free when Answer is covered.
        EXPECT_EQ(engine->selected(), c.pressable ? &answer : s.find_path("Canvas/Free")) << what;
        // Selected by hand because Tab would skip a covered button, and Enter has to be refused on
        // it as well.
        engine->select(&answer);
        engine->input().queue_key(Input::KeyEnter);
        frames(1);
        EXPECT_EQ(probe().counter, c.pressable ? 1 : 0) << what;
        // The same press by the script's hand.
        EXPECT_EQ(answer.get<Button>()->press(), c.pressable) << what;
    }
}

} // namespace

namespace {

// Each scene of the build list may carry notes after its name; a note that is no key=value, or a
// position out of order, is named with its line.
TEST_F(EngineTest, BuildListNotesBelongToTheirSceneAndMalformedOnesAreNamed)
{
    // The list mixes what the reader accepts: a comment line, a trailing comment, several spaces,
    // a Windows line end and a scene with no position. Neither "# why" nor the carriage return may
    // end up in a note.
    dir.write("build-list.txt", "# comment\n0 start\n1 game   back=menu  x=1 # why\r\nmenu\n");
    EngineConfig config;
    config.content_dir = dir.path();
    Engine listed(registry, config);
    std::string error;
    ASSERT_TRUE(listed.load_build_list(error)) << error;
    EXPECT_EQ(listed.build_list(), (std::vector<std::string> { "start", "game", "menu" }));
    EXPECT_EQ(listed.build_note(1, "back"), "menu");
    EXPECT_EQ(listed.build_note(1, "x"), "1");
    // A scene without the note and a position outside the list, above or below, both give an empty
    // text.
    EXPECT_EQ(listed.build_note(0, "back"), "");
    EXPECT_EQ(listed.build_note(2, "back"), "");
    EXPECT_EQ(listed.build_note(3, "back"), "");
    EXPECT_EQ(listed.build_note(-1, "back"), "");

    // A note needs text on both sides of the equals sign. A position has to match the scene's
    // place, counted from 0, and one too large for an integer gets the same message as a plain
    // wrong position.
    const struct {
        const char* list;
        const char* error;
    } broken[] = {
        { "0 start\n1 game back\n", "\"back\" is no key=value" },
        { "0 start\n1 game back=\n", "\"back=\" is no key=value" },
        { "0 start\n1 game =menu\n", "\"=menu\" is no key=value" },
        { "0 start\n2 game back=menu\n", "expected position 1" },
        { "0 start\n99999999999999999999 game\n", "expected position 1" },
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.list);
        dir.write("build-list.txt", c.list);
        Engine engine_of(registry, config);
        // error is shared by the cases; a message left from the one before could pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(engine_of.load_build_list(error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(EngineTest, WorkOfTheRunOutlivesScenesAndWakesTheLoopWhenDue)
{
    start({ { "one", R"({"objects": [{"name": "A"}]})" }, { "two", R"({"objects": [{"name": "B"}]})" } });
    frames(3);
    int ran = 0;
    // The delay counts from now, three frames into the run, and not from time 0. The work belongs
    // to the engine, so the change to "two" in between must not drop it.
    engine->run_later(1.0, [&] {
        ++ran;
        // Even with no delay this must wait for the next frame, or a task that adds itself again
        // would keep one frame from ending.
        engine->run_later(0, [&] { ran += 10; }); // added while running: a later frame's
    });
    EXPECT_NEAR(engine->next_work_time(), engine->time() + 1.0, 1e-9) << "a sleeping loop wakes for it";
    engine->load_scene("two");
    frames(30);
    EXPECT_EQ(ran, 0);
    frames(29);
    EXPECT_EQ(ran, 0) << "59 frames are not yet a second";
    frames(1);
    EXPECT_EQ(ran, 1) << "the first frame at its due time, in the scene shown then";
    frames(1);
    EXPECT_EQ(ran, 11);
    frames(60);
    EXPECT_EQ(ran, 11) << "each task runs once";
}

TEST(RandomTest, ASeedRepeatsTheSequenceAndRangesHoldTheirBounds)
{
    // a and b share a seed and must agree draw by draw; c has another and must differ at least
    // once.
    tavrosk::Random a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        float x = a.range(-2.5f, 7.0f);
        EXPECT_EQ(x, b.range(-2.5f, 7.0f));
        differs = differs || x != c.range(-2.5f, 7.0f);
        EXPECT_GE(x, -2.5f);
        EXPECT_LE(x, 7.0f);
        // The float range may reach its upper bound, the integer range may not: n is 3, 4 or 5.
        int n = a.range_int(3, 6);
        // Drawn and dropped, so that b and c stay in step with a; without them the next float
        // comparison would be between different draws.
        b.range_int(3, 6);
        c.range_int(3, 6);
        EXPECT_GE(n, 3);
        EXPECT_LT(n, 6);
    }
    EXPECT_TRUE(differs);
    // Equal bounds give their one value, and bounds in the wrong order are taken as the range
    // between them.
    EXPECT_EQ(a.range(5.0f, 5.0f), 5.0f);
    float swapped = a.range(9.0f, 1.0f);
    EXPECT_GE(swapped, 1.0f);
    EXPECT_LE(swapped, 9.0f);
}

} // namespace

/*
 * Runs short text scripts against a real Engine on two tiny scenes and checks the returned code
 * and the messages on standard error. The scripts read and call Counter, a behaviour bound by
 * name, and work the widgets of scene_one, which serves under both scene names. fresh_engine()
 * puts a new engine at scene "one", and run() hands it a script along with a few model values. A
 * script that holds gives 0, a step or expectation that fails gives 1, and a line that cannot be
 * understood gives 2.
 */
#include "platform/behaviours/behaviour.h"
#include "platform/engine/engine.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless_services.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/ui/widgets.h"
#include "support/temp_content.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sstream>

using namespace tavrosk;

namespace {

// The Logic object carries two of these, so scripts can tell Counter, the first, from Counter#1,
// the second; an operation called on one must leave the other's fields alone.
struct Counter : Behaviour {
    static constexpr const char* kind = "Counter";
    int count = 0;
    std::string name;
    Ref<Label> shows;
    std::vector<ObjectRef> items;
    static void describe(Binder<Counter>& b)
    {
        b.field("count", &Counter::count)
            .field("name", &Counter::name)
            .field("shows", &Counter::shows)
            .field("items", &Counter::items)
            .op("add", &Counter::add)
            .op("rename", &Counter::rename)
            .op("go", &Counter::go)
            .op("ask", &Counter::ask);
    }
    // The back press is read during a frame, so the script steps one frame after "back" before it
    // expects the title to have changed.
    void frame() override
    {
        if (engine().input().back_down())
            shows->text = "back";
    }
    void add(int n) { count += n; }
    void rename(std::string n) { name = std::move(n); }
    void go() { start_routine(later()); }
    // The request comes two seconds in, 120 frames at the driver's 1/60 step, so "until scene two
    // 3" leaves about a second for the load and the new scene's first frame.
    Routine later()
    {
        co_await wait_seconds(2);
        engine().load_scene("two");
    }
    // Either answer writes name, which is how the script tells them apart. The callbacks hold a
    // bare this, so the dialog must be answered or dropped before this Counter goes.
    void ask()
    {
        auto d = std::make_shared<ConfirmDialog>();
        d->title = "Atenção";
        d->choices.push_back({ "Yes", [this] { name = "yes"; } });
        d->on_dismiss = [this] { name = "dismissed"; };
        engine().dialogs()->show(d);
    }
};

// Canvas/Box is hidden, yet its label is still reachable by path and child index. Cover comes
// last, so once shown it lies over Btn, and its colour has zero alpha: it blocks without being
// seen.
const char* scene_one = R"({"objects": [
  {"name": "Canvas", "canvas": {}, "rect": {}, "children": [
    {"name": "Title", "label": {"text": "Olá \"mundo\""}},
    {"name": "Box", "shown": false, "children": [{"name": "Inner", "label": {"text": "inner"}}]},
    {"name": "Entry", "input": {}},
    {"name": "List", "dropdown": {"options": ["a", "b"]}},
    {"name": "Btn", "rect": {"size": [200, 100]}, "picture": {}, "button": {"on_click": [{"call": "Counter.add", "arg": 5}]},
     "children": [{"name": "Caption", "label": {"text": "Entrar"}}]},
    {"name": "Cover", "shown": false, "rect": {"fill": true}, "picture": {"color": "#ffffff00"}}]},
  {"name": "Logic", "behaviours": [{"class": "Counter", "fields": {"shows": "Canvas/Title", "items": ["Canvas/Box", "Canvas/Btn"]}},
                                   {"class": "Counter", "fields": {"name": "second", "shows": "Canvas/Title"}}]}
]})";

struct DriverTest : ::testing::Test {
    test::TempDir dir;
    Registry registry;
    std::unique_ptr<Engine> engine;
    ScriptedDialogs dialogs;
    std::string model_text = "";

    void SetUp() override
    {
        registry.add<Counter>("Counter");
        test::write_content(dir, { { "one", scene_one }, { "two", scene_one } });
        fresh_engine();
    }
    // The old engine goes before the new one is built on the same folders. A failed ASSERT leaves
    // only this function; the caller carries on.
    void fresh_engine()
    {
        engine.reset();
        EngineConfig config;
        config.content_dir = dir.path();
        config.data_dir = dir.file("data");
        std::filesystem::create_directories(config.data_dir);
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        engine->set_dialogs(&dialogs);
        std::string error;
        ASSERT_TRUE(engine->load_build_list(error));
        ASSERT_TRUE(engine->load_now("one", error));
    }
    int run(const std::string& script, std::string* err = nullptr)
    {
        // A null JSON value and no value differ: "email" is a known field that is null and matches
        // "expect model email null", while a name that gets nullopt ends the script with code 2 as
        // an unknown field.
        ModelAccess access {
            [this](std::string_view f) -> std::optional<nlohmann::json> {
                if (f == "name")
                    return nlohmann::json(model_text);
                if (f == "email")
                    return nlohmann::json();
                if (f == "number")
                    return nlohmann::json(12);
                return std::nullopt;
            },
            [] { return nlohmann::json::object(); },
        };
        ScriptDriver driver(*engine, access, 1.0 / 60);
        testing::internal::CaptureStderr();
        int code = driver.run_text(script, "t.script");
        std::string e = testing::internal::GetCapturedStderr();
        if (err)
            *err = e;
        return code;
    }
};

TEST_F(DriverTest, ACompleteScriptRunsAndHolds)
{
    model_text = "42";
    std::string err;
    // The counts follow the presses: Btn adds 5, add 3 goes to Counter#1 only, and the tap at 540
    // 960, the middle of the screen where Btn lies, adds 5 again, giving 10.
    EXPECT_EQ(run(R"(
# comments and blank lines are skipped

frames 1
expect scene one
expect text name:Title "Olá \"mundo\""
expect text @Counter.items[1] Entrar
expect hidden path:Canvas/Box
expect text path:Canvas/Box/0 inner
press name:Btn
expect field Counter.count 5
call Counter#1.add 3
expect field Counter#1.count 3
call Counter.rename Ana Maria
expect field Counter.name Ana Maria
type name:Entry joão@x
expect text name:Entry joão@x
choose name:List 1
expect text name:List b
expect model name "42"
expect model name 42
expect model email null
expect model number 12
select name:Btn
back
frames 1
expect text name:Title back
call Counter.ask
dialog Yes
expect field Counter.name yes
call Counter.ask
dialog dismiss
expect field Counter.name dismissed
tap 540 960
frames 1
expect field Counter.count 10
call Counter.go
until scene two 3
expect scene two
until idle
expect nofile nothing.dat
)",
                  &err),
        0)
        << err;
}

TEST_F(DriverTest, FailuresNameTheLineAndWhatWasFound)
{
    struct Case {
        const char* script;
        int code;
        const char* message;
    } cases[] = {
        { "frames 1\nexpect scene two", 1, "t.script:2: failed: expected scene \"two\", found \"one\"" },
        { "expect text name:Title nope", 1, "found \"Olá \\\"mundo\\\"\"" },
        { "press name:Nowhere", 1, "t.script:1: failed: name:Nowhere resolves to nothing" },
        { "press name:Title", 1, "is not a button" },
        { "expect field Counter.count 1", 1, "expected Counter.count 1, found 0" },
        { "until scene two 0.5", 1, "t.script:1: failed: until scene two: not within" },
        { "expect log hello", 1, "no log line contains \"hello\"" },
        { "dialog Yes", 1, "no confirmation dialog is open" },
        { "expect file x.dat", 1, "no file \"x.dat\"" },
        { "fly away", 2, "t.script:1: error: unknown command \"fly\"" },
        { "wait soon", 2, "wait expects seconds" },
        { "call Counter.add many", 2, "expects an integer argument" },
        { "call Nobody.add 1", 2, "unknown behaviour class \"Nobody\"" },
        { "expect text \"unclosed", 2, "closing quote" },
        { "expect model nothing 1", 2, "unknown model field" },
        { "press Title", 2, "is not a reference" },
    };
    // Each script starts from a new engine, so the 0 found in Counter.count and the scene "one" do
    // not depend on the cases before.
    for (const auto& c : cases) {
        fresh_engine();
        std::string err;
        EXPECT_EQ(run(c.script, &err), c.code) << c.script;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.script << "\n" << err;
    }
}

TEST_F(DriverTest, APressThroughACoverIsRefusedAsThePointerWouldBe)
{
    engine->scene()->find_path("Canvas/Cover")->set_shown(true);
    std::string err;
    EXPECT_EQ(run("press name:Btn", &err), 1);
    EXPECT_NE(err.find("name:Btn (Canvas/Btn) is under Canvas/Cover"), std::string::npos) << err;
    EXPECT_EQ(engine->scene()->behaviours_of<Counter>("Counter").at(0)->count, 0);
}

TEST_F(DriverTest, LogExpectationsSeeTheWholeRunAndUntilReadsOnlyNewLines)
{
    ModelAccess none { [](std::string_view) { return std::optional<nlohmann::json>(); },
        [] { return nlohmann::json(); } };
    ScriptDriver driver(*engine, none, 1.0 / 60);
    engine->log().line("the first line");
    // Three times the kept number pushes the first line out of the kept lines, yet "expect log"
    // must still find it. The until must hold on a line logged before it ran, since the Counters
    // log nothing; "Timer: 99" first appears at i = 5940.
    for (int i = 0; i < 3 * int(Log::default_kept_lines); ++i)
        engine->log().line("Timer: " + std::to_string(i / 60));
    testing::internal::CaptureStderr();
    int code = driver.run_text("expect log the first line\nuntil log \"Timer: 99\" 0.1\nexpect nolog gone", "t.script");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << err;
}

TEST_F(DriverTest, UntilTestsBeforeEachFrameAndWaitRoundsUp)
{
    EXPECT_EQ(run("until scene one 0\nexpect scene one"), 1) << "the scene is not current before its first frame";
    unsigned long before = engine->frame();
    // 0.02 seconds are 1.2 frames of 1/60, rounded up to 2.
    EXPECT_EQ(run("wait 0.02"), 0);
    EXPECT_EQ(engine->frame() - before, 2u);
    before = engine->frame();
    EXPECT_EQ(run("until scene one"), 0);
    EXPECT_EQ(engine->frame(), before) << "a condition that holds runs no frame";
}

} // namespace

// The points the course's table (protocol/course_activities.inc, written from the lessons) says
// each activity can give, against the activity itself in its real scene. Where a run is a matter
// of pressing the scene's own answer controls, a student plays it: every right answer within
// reach for the most, every wrong one for the least; a control still within reach after many
// presses means the activity sets no bound on that side. The games played another way (drags,
// pairs, sentences) are reckoned from what one answer scores and how many answers the scene
// holds. A lesson, a scene or a game that gives other points than the table fails here.
#include "game_fixture.h"

#include "checkpoints/stage.h"
#include "games/grouping_game.h"
#include "games/pair_matching.h"
#include "games/step_through.h"
#include "games/word_selection.h"
#include "protocol/course.h"

#include <functional>
#include <map>
#include <set>

using namespace tavrosk;
using namespace tavrosk::test;
using protocol::CourseActivityRow;
using protocol::CourseArea;

namespace {

// Presses of one control after which it counts as open to presses without end.
constexpr int kWithoutEnd = 25;

struct Range {
    std::int32_t least;
    std::int32_t most;
};

struct CoursePointsTest : GameTest {
    const CourseActivityRow* row = nullptr;

    int recorded_points()
    {
        const std::string name
            = std::string(row->area == CourseArea::games ? "games_pontos" : "cp_pontos") + row->letter;
        for (const ModelField& f : progress_fields())
            if (f.name == name)
                return model().*std::get<int DataModel::*>(f.member);
        throw std::runtime_error("no field " + name);
    }
    bool recorded() { return model().games_feitas + model().cp_feitas > 0; }
    void open_real(std::string_view scene)
    {
        model() = DataModel {};
        model().matricula = "20231001";
        open_scene(TAVROSK_CONTENT_DIR, std::string(scene));
    }

    // Whether the press of this control answers, and rightly: it calls certo, or it is a word of
    // the word hunt.
    static std::optional<bool> answer_of(Object& o)
    {
        const Button* b = o.get<Button>();
        if (!b)
            return std::nullopt;
        for (const Binding& binding : b->on_click.bindings) {
            if (binding.op_name == "certo" || binding.op_name == "errado")
                return binding.op_name == "certo";
            if (binding.op_name == "Click")
                if (const auto* word = o.get<WordButtonBehaviour>())
                    return word->isRightAnswer;
        }
        return std::nullopt;
    }
    static bool calls(Object& o, const std::set<std::string>& ops)
    {
        if (const Button* b = o.get<Button>())
            for (const Binding& binding : b->on_click.bindings)
                if (ops.contains(binding.op_name))
                    return true;
        return false;
    }
    Object* first_reachable(const std::function<bool(Object&)>& wanted)
    {
        Object* found = nullptr;
        engine->scene()->walk([&](Object& o) {
            if (o.get<Button>() && control_reachable(o) && wanted(o))
                found = &o;
            return !found;
        });
        return found;
    }

    // Plays the scene as a student who presses every answer control of that kind within reach,
    // one after another, moving on whenever a way on is within reach, until the run is recorded.
    // Returns the points recorded, or no value when one control took presses without end.
    std::optional<int> play(bool right)
    {
        std::map<Object*, int> presses;
        bool waited = false;
        for (int step = 0; step < 2000 && !recorded(); ++step) {
            if (Object* answer = first_reachable([&](Object& o) { return answer_of(o) == right; })) {
                if (++presses[answer] >= kWithoutEnd)
                    return std::nullopt;
                press_object(*answer);
                frame();
                waited = false;
                continue;
            }
            // Badges, fades and the tests made after the feedback take their time, and a control
            // may come back within reach: the student waits a little before moving on.
            if (!waited) {
                run(1.5);
                waited = true;
                continue;
            }
            waited = false;
            if (Object* on = first_reachable([](Object& o) {
                    return calls(o, { "intro", "changeTela", "GoToNextLevel" });
                }))
                press_object(*on);
            frame();
        }
        EXPECT_TRUE(recorded()) << row->scene << ": the run never ended";
        return recorded_points();
    }
    void press_object(Object& o) { ASSERT_TRUE(o.get<Button>()->press()) << o.name(); }

    Range played()
    {
        Range r {};
        open_real(row->scene);
        r.most = play(true).value_or(protocol::kNoMost);
        open_real(row->scene);
        r.least = play(false).value_or(protocol::kNoLeast);
        return r;
    }

    // What one call of the operation scores on a fresh scene.
    template <class B> int one(const char* cls, const char* op)
    {
        open_real(row->scene);
        call(cls, op);
        return game<B>(cls).score;
    }
};

TEST_F(CoursePointsTest, EveryActivityGivesWhatTheTableSays)
{
    for (const CourseActivityRow& r : protocol::kCourseActivities) {
        if (r.area == CourseArea::camera)
            continue; // the camera activities record no points
        row = &r;
        SCOPED_TRACE(std::string(r.scene));
        Range got {};
        if (r.scene == "jogo1") {
            // The answers come once the pictures are dragged: one right answer a step, as its cover
            // then takes the presses; the wrong ones cost without end.
            const int right = one<jogo7>("jogo7", "certo");
            got = { protocol::kNoLeast, right * static_cast<int>(game<jogo7>("jogo7").scenes.size()) };
        } else if (r.scene == "jogo6") {
            // Only the third pair of a screen scores, and no control of the scene costs.
            const int right = one<jogo6>("jogo6", "certo");
            EXPECT_FALSE(first_reachable([](Object& o) { return calls(o, { "errado" }); }));
            got = { 0, right * static_cast<int>(game<jogo6>("jogo6").telas.size()) };
        } else if (r.scene == "checkpoint1") {
            // The matching board: one pair a screen, as a second scores only after a mismatch
            // that costs as much; mismatches cost without end.
            const int right = one<CheckpointStage>("checkpoint1", "certo");
            got = { protocol::kNoLeast, right * static_cast<int>(game<CheckpointStage>("checkpoint1").telas.size()) };
        } else if (r.scene == "jogo4") {
            // The sentence put in order, then checked again and again: each check scores anew.
            open_real("jogo4");
            call("jogo4", "intro");
            press("Canvas/Jogo/Controles/Ouvir");
            const std::string stage = "Canvas/Jogo/Etapas/Etapa1/";
            for (const char* word : { "1", "2", "3", "4", "5" }) {
                Object* tile = at(stage + "Panel1").find_child(word);
                press(stage + (tile ? "Panel1/" : "Panel2/") + word);
            }
            for (int i = 0; i < kWithoutEnd; ++i)
                press("Canvas/Jogo/Controles/Conferir");
            EXPECT_TRUE(control_reachable(at("Canvas/Jogo/Controles/Conferir")));
            EXPECT_EQ(game<jogo4>("jogo4").score, 10 * kWithoutEnd);
            got = { protocol::kNoLeast, protocol::kNoMost };
        } else {
            got = played();
        }
        EXPECT_EQ(got.least, r.least);
        EXPECT_EQ(got.most, r.most);
    }
}

} // namespace

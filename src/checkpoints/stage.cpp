/*
 * Drives a stage of several question screens from one StageRow, which selects how right answers
 * behave, how the sound plays and which extra mechanism runs. certo and errado change the score,
 * show a badge and start WaitAndGo to clear it; next becomes available directly, through the group
 * test, through the matching board or when the clock runs out. changeTela moves to the following
 * screen, and after the last it calls Fim, which records the result. The shown state of the
 * screens and marks is itself the progress, and m_ended keeps the end from running twice.
 */
#include "checkpoints/stage.h"
#include "platform/behaviours/registry.h"

#include "activity/steps.h"
#include "platform/engine/engine.h"

namespace tavrosk {

using namespace activity;
using Right = StageRow::Right;
using Sound = StageRow::Sound;
using Mechanism = StageRow::Mechanism;
using GroupTest = StageRow::GroupTest;

const std::vector<StageRow>& CheckpointStage::rows()
{
    // The rows come from the stage table and the stages' lessons, the same that build their scenes.
    static const std::vector<StageRow> table {
#include "checkpoints/stage_rows.inc"
    };
    return table;
}

// The last group sets the size: one starting at 4 with 2 marks needs 6 entries. This relies on
// AnswerGroups rows having at least one group and on the last one reaching the highest index.
// Reveal and Countdown use one mark a screen, and other rows need none.
std::size_t CheckpointStage::marks_needed(const StageRow& row)
{
    if (row.mechanism == Mechanism::AnswerGroups)
        return static_cast<std::size_t>(row.groups.back().first + row.groups.back().count);
    if (row.right == Right::Reveal || row.mechanism == Mechanism::Countdown)
        return screen_count;
    return 0;
}

void CheckpointStage::describe(Binder<CheckpointStage>& b, const StageRow* row)
{
    using S = CheckpointStage;
    b.field("grpTelas", &S::grpTelas)
        .required()
        .field("telas", &S::telas)
        .required(screen_count)
        .field("next", &S::next)
        .required()
        .field("invisible", &S::invisible)
        .required()
        .field("mais10", &S::mais10)
        .required()
        .field("menos10", &S::menos10)
        .required()
        .field("placar_pontos", &S::placar_pontos)
        .required()
        .field("placar_inteiro", &S::placar_inteiro)
        .required()
        .field("loading", &S::loading)
        .required()
        .field("acerto", &S::acerto)
        .required()
        .field("erro", &S::erro)
        .required()
        .field("vitoria", &S::vitoria)
        .required()
        .field("Functions", &S::Functions)
        .required()
        .field("score", &S::score)
        .field("animplus", &S::shown_badge)
        .field("resposta", &S::resposta);
    // required applies to the field named just before it, so this has to stay directly after
    // resposta.
    if (std::size_t marks = marks_needed(*row))
        b.required(marks);
    if (row->sound != Sound::None)
        b.field("audios", &S::audios).required(screen_count).op("playAudio", &S::playAudio);
    if (row->sound_button)
        b.field(row->sound_button, &S::soundButton).required();
    if (row->mechanism == Mechanism::MatchingBoard)
        b.field("points", &S::points)
            .field("lastSelectedObject", &S::lastSelectedObject)
            .op("CheckMatch", &S::CheckMatch)
            .op("UpdateBoardAfterSuccess", &S::UpdateBoardAfterSuccess)
            .op("Resetar", &S::Resetar);
    if (row->mechanism == Mechanism::Countdown)
        b.field("timeLeft", &S::timeLeft)
            .field("placar_tempo", &S::placar_tempo)
            .required()
            .field("mais20", &S::mais20)
            .required()
            .field("mais30", &S::mais30)
            .required()
            .field("placar2", &S::placar2)
            .required()
            .field("placar_pontos2", &S::placar_pontos2)
            .required();
    b.op("certo", &S::certo)
        .op("errado", &S::errado)
        .op("changeTela", &S::changeTela)
        .op("gotoMenu", &S::gotoMenu)
        .op("Fim", &S::Fim)
        .loads(row->back)
        .scene_check(&S::scene_problems);
}

namespace {
// Walks up the parents, so an object counts as inside itself, and an empty reference on either
// side gives false.
bool inside(const ObjectRef& object, const ObjectRef& ancestor)
{
    for (const Object* o = object.get(); o; o = o->parent())
        if (o == ancestor.get())
            return true;
    return false;
}
} // namespace

void CheckpointStage::scene_problems(std::vector<std::string>& problems) const
{
    // The stage reads marks screen by screen: a scene whose marks stand elsewhere opens the next
    // screen too early, too late or never, though every entry is bound.
    if (std::size_t needed = marks_needed(m_row)) {
        if (resposta.size() != needed)
            problems.push_back(
                "resposta has " + std::to_string(resposta.size()) + " marks, the row reads " + std::to_string(needed));
        for (std::size_t k = 0; k < screen_count && k < telas.size(); ++k) {
            // Without groups screen k owns just mark k; with them it owns the run from first, so {
            // 4, 2 } covers marks 4 and 5.
            MarkGroup g = m_row.mechanism == Mechanism::AnswerGroups ? m_row.groups[k] : MarkGroup { int(k), 1 };
            for (int i = g.first; i < g.first + g.count && std::size_t(i) < resposta.size(); ++i)
                if (!inside(resposta[std::size_t(i)], telas[k]))
                    problems.push_back("resposta[" + std::to_string(i) + "] is not on screen " + std::to_string(k + 1)
                        + " (telas[" + std::to_string(k) + "]), where the row reads it");
        }
    }
    if (m_row.sound != Sound::None && audios.size() != screen_count)
        problems.push_back("audios has " + std::to_string(audios.size()) + " sounds, the row plays one a screen, "
            + std::to_string(screen_count));
}

int CheckpointStage::current_screen() const { return first_shown(telas, screen_count); }

int CheckpointStage::timed_points(int seconds_left)
{
    // 20 and 10 seconds left fall between the tiers: each counts with the tier below it.
    if (seconds_left >= 21)
        return 30;
    if (seconds_left >= 11)
        return 20;
    return 10;
}

// timeLeft is left alone here, so the first screen's clock runs from the value the field holds,
// while changeTela sets it for the later ones.
void CheckpointStage::start()
{
    score = 0;
    shown_badge.reset();
    points = 0;
    lastSelectedObject.reset();
    m_ended = false;
    if (m_row.mechanism == Mechanism::Countdown)
        start_routine(loseTime(), "loseTime");
}

void CheckpointStage::frame()
{
    if (m_row.mechanism == Mechanism::Countdown && placar_tempo)
        placar_tempo->text = " " + std::to_string(timeLeft);
    if (m_row.mechanism == Mechanism::AnswerGroups && m_row.group_test == GroupTest::EveryFrame)
        test_groups();
}

void CheckpointStage::show_score()
{
    if (placar_pontos)
        placar_pontos->text = std::to_string(score);
    if (placar_pontos2)
        placar_pontos2->text = std::to_string(score);
}

void CheckpointStage::certo()
{
    if (m_row.right == Right::Timed) {
        show(next);
        // The clock stops before timeLeft is read, so the time-up step cannot follow a right
        // answer; 25 seconds left earn 30 points and the mais30 badge.
        stop_routine("loseTime");
        int earned = timed_points(timeLeft);
        score += earned;
        play(acerto);
        show(invisible);
        show_badge(earned == 30 ? mais30 : earned == 20 ? mais20 : mais10);
        show_score();
        start_routine(WaitAndGo(), "WaitAndGo");
        return;
    }
    play(acerto);
    // A Plain answer does not raise the cover, and next then has to come from elsewhere, such as
    // the group test or the matching board.
    if (m_row.right != Right::Plain)
        show(invisible);
    if (m_row.right == Right::CoverNext || m_row.right == Right::Reveal)
        show(next);
    score += 10;
    log("acertou 10");
    show_badge(mais10);
    show_score();
    start_routine(WaitAndGo(), "WaitAndGo");
    if (m_row.right == Right::Reveal)
        if (const ObjectRef* mark = entry(resposta, current_screen()))
            show(*mark);
}

void CheckpointStage::errado()
{
    play(erro);
    log("errou");
    show_badge(menos10);
    // The countdown's stage is gentler: a wrong answer costs half, and the clock keeps running.
    score -= m_row.mechanism == Mechanism::Countdown ? 5 : 10;
    // The score has no floor: a wrong answer at 0 gives -10, or -5 with the countdown.
    show_score();
    start_routine(WaitAndGo(), "WaitAndGo");
}

Routine CheckpointStage::WaitAndGo()
{
    co_await wait_seconds(1);
    log("VOLTA...");
    hide_badges();
    hide(mais20);
    hide(mais30);
    // errado comes through here too, so the test looks at the marks shown now and not at which
    // answer started the wait.
    if (m_row.mechanism == Mechanism::AnswerGroups && m_row.group_test == GroupTest::AfterFeedback)
        test_groups();
}

// A hidden screen is not complete even with its marks shown, so finished screens do not open next
// again. A missing mark also counts as incomplete. groups is indexed by screen, so the row needs
// one for each screen.
bool CheckpointStage::group_complete(std::size_t k) const
{
    if (k >= telas.size() || !is_shown(telas[k]))
        return false;
    const MarkGroup& g = m_row.groups[k];
    for (int i = g.first; i < g.first + g.count; ++i) {
        const ObjectRef* mark = entry(resposta, i);
        if (!mark || !is_shown(*mark))
            return false;
    }
    return true;
}

void CheckpointStage::test_groups()
{
    // Once the stage has ended its last screen still holds its own flag: a test then must not
    // bring next back, or a second press would record the stage twice.
    if (m_ended)
        return;
    for (std::size_t k = 0; k < screen_count; ++k)
        if (group_complete(k)) {
            open_next();
            return;
        }
}

void CheckpointStage::open_next()
{
    show(invisible);
    show(next);
}

void CheckpointStage::changeTela()
{
    hide(next);
    hide(invisible);
    if (m_ended)
        return;
    if (m_row.mechanism == Mechanism::MatchingBoard)
        points = 0;
    for (std::size_t c = 0; c + 1 < screen_count; ++c) {
        if (c >= telas.size() || !is_shown(telas[c]))
            continue;
        if (m_row.mechanism == Mechanism::Countdown) {
            // The following screen gets its own thirty seconds.
            timeLeft = countdown_seconds;
            // Stopping the old routine first keeps two clocks from both lowering timeLeft.
            stop_routine("loseTime");
            start_routine(loseTime(), "loseTime");
        }
        hide(telas[c]);
        show(telas[c + 1]);
        if (m_row.switch_shows_sound_button)
            show(soundButton);
        // Leaving after one switch matters: the loop would otherwise find the screen just shown
        // and run on to the last.
        return;
    }
    if (telas.size() < screen_count || !is_shown(telas[screen_count - 1]))
        return;
    // Hiding one mark makes the last group incomplete, so the group test no longer passes for the
    // screen that is still shown.
    if (m_row.mechanism == Mechanism::AnswerGroups && m_row.group_test == GroupTest::EveryFrame)
        if (const ObjectRef* mark = entry(resposta, m_row.groups.back().first))
            hide(*mark);
    if (m_row.switch_shows_sound_button)
        hide(soundButton);
    Fim();
}

void CheckpointStage::playAudio()
{
    if (m_row.sound == Sound::Delayed) {
        start_routine(delayAudio(), "delayAudio");
        return;
    }
    if (const Ref<SoundSource>* clip = entry(audios, current_screen()))
        play(*clip);
}

Routine CheckpointStage::delayAudio()
{
    co_await wait_seconds(1);
    // The screen is looked up after the wait, so a change during that second plays the new
    // screen's sound.
    if (const Ref<SoundSource>* clip = entry(audios, current_screen()))
        play(*clip);
}

void CheckpointStage::gotoMenu()
{
    show(loading);
    engine().load_scene(m_row.back);
}

void CheckpointStage::Fim()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_row.end_hides_sound_button)
        hide(soundButton);
    play(vitoria);
    hide(grpTelas);
    ObjectRef board = placar_inteiro;
    if (m_row.mechanism == Mechanism::Countdown) {
        hide(next);
        hide(placar_inteiro);
        show(placar2);
        board = placar2;
    }
    if (Object* o = board.get()) {
        Vec3 p = o->position();
        // Whole-number halving drops the fraction, so a width of 1365 gives x 682; y is kept and z
        // becomes 0.
        o->set_position({ static_cast<float>(static_cast<int>(engine().screen_size().x) / 2), p.y, 0 });
    }
    record_result({ m_row.time, m_row.points, &DataModel::cp_feitas });
}

// --- the matching board ------------------------------------------------------------------------

void CheckpointStage::CheckMatch()
{
    // The first press of a pair stores and hides its button and adds 1 to points. The second
    // either matches by name, which hides both, or differs, which brings the first button back and
    // clears the count.
    Object* pressed = engine().selected();
    if (!pressed)
        return;
    if (!lastSelectedObject)
        lastSelectedObject = pressed->ref();
    hide(lastSelectedObject);
    log("Botão selecionado. Selecione outro");
    ++points;
    // Identity is compared before names, since a button shares its name with itself and would
    // otherwise count as a pair. The first press ends here.
    if (pressed == lastSelectedObject.get())
        return;
    if (pressed->name() != lastSelectedObject->name()) {
        points = 0;
        errado();
        log("Botões diferentes");
        // Must come before Resetar, which clears the reference to the button being brought back.
        show(lastSelectedObject);
        Resetar();
        return;
    }
    log("Match entre os botões");
    log("Pontos = " + std::to_string(points));
    UpdateBoardAfterSuccess();
    // Only a pair found with two presses in a row scores: presses after it count on from 2.
    if (points == 2) {
        log("pontos = 2 - jogo paralizado");
        certo();
        // next is shown here whatever the row's Right, because certo shows it only for some kinds.
        show(next);
    }
}

void CheckpointStage::UpdateBoardAfterSuccess()
{
    hide(lastSelectedObject);
    // The second button is reached through the engine's selection, so this must run before Resetar
    // clears it.
    if (Object* pressed = engine().selected())
        pressed->set_shown(false);
    Resetar();
}

// Forgets both the stored button and the engine's selection, so the next press starts a new pair;
// points is left to the callers.
void CheckpointStage::Resetar()
{
    lastSelectedObject.reset();
    engine().select(nullptr);
}

// --- the countdown ------------------------------------------------------------------------------

Routine CheckpointStage::loseTime()
{
    // A value of 0 or less skips the loop and goes straight to the time-up step. The score is not
    // touched when time runs out.
    while (timeLeft > 0) {
        co_await wait_seconds(1);
        --timeLeft;
    }
    // Time is up: the answer is shown and the cover keeps the answers from being pressed.
    show(next);
    show(invisible);
    if (const ObjectRef* mark = entry(resposta, current_screen()))
        show(*mark);
}

} // namespace tavrosk

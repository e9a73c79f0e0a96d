#pragma once

#include "activity/scored_activity.h"
#include "core/data_model.h"
#include "core/functions_class.h"
#include "platform/animation/animator.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

#include <array>
#include <string>
#include <vector>

namespace tavrosk {

// The marks of one screen in a stage whose screens have several right answers: entries
// first .. first + count - 1 of resposta.
struct MarkGroup {
    int first;
    int count;
};

// How the checkpoint stages differ: one row a stage class.
struct StageRow {
    // What a right answer opens besides the points and the badge.
    enum class Right {
        Plain, // nothing: the scene or the stage's mechanism opens the way on
        Cover, // the cover over the answers
        CoverNext, // the cover and next
        Reveal, // the cover, next and the screen's answer mark
        Timed, // the countdown's tiers
    };
    enum class Sound {
        None,
        Now, // playAudio plays the current screen's sound
        Delayed, // a second later, the screen current by then
    };
    // The stage's own mechanism, switched on by its row.
    enum class Mechanism { None, MatchingBoard, Countdown, AnswerGroups };
    // When a stage with answer groups tests its current screen for completion.
    enum class GroupTest { EveryFrame, AfterFeedback };

    const char* name; // class and scene
    int world, stage;
    int DataModel::*time;
    int DataModel::*points;
    const char* back; // the stage chooser the back control loads
    Sound sound;
    const char* sound_button; // the field of the sound button, or null
    Right right;
    bool end_hides_sound_button;
    Mechanism mechanism = Mechanism::None;
    GroupTest group_test = GroupTest::EveryFrame;
    std::array<MarkGroup, 5> groups {};
    bool switch_shows_sound_button = false; // the screen switch shows the sound button again
};

// The checkpoint stage family: five screens of questions, ten points a right answer, the final
// board and the result recorded into the stage's own fields. Registered under each row's name.
class CheckpointStage : public ScoredActivity {
public:
    static constexpr std::size_t screen_count = 5;
    static const std::vector<StageRow>& rows();
    static void describe(Binder<CheckpointStage>& b, const StageRow* row);
    // The entries resposta needs for the row (0: the stage never reads it).
    static std::size_t marks_needed(const StageRow& row);

    explicit CheckpointStage(const StageRow* row)
        : m_row(*row)
    {
    }

    ObjectRef grpTelas;
    std::vector<ObjectRef> telas;
    ObjectRef next;
    ObjectRef invisible;
    std::vector<ObjectRef> resposta;
    Ref<Label> placar_pontos;
    ObjectRef placar_inteiro;
    ObjectRef loading;
    Ref<SoundSource> acerto;
    Ref<SoundSource> erro;
    Ref<SoundSource> vitoria;
    std::vector<Ref<SoundSource>> audios;
    ObjectRef soundButton; // audioButton in the matching board's stage

    // The matching board.
    int points = 0;
    ObjectRef lastSelectedObject;

    // The countdown.
    int timeLeft = 30;
    Ref<Label> placar_tempo;
    ObjectRef mais20;
    ObjectRef mais30;
    ObjectRef placar2;
    Ref<Label> placar_pontos2;

    void start() override;
    void frame() override;

    void certo();
    void errado();
    void changeTela();
    void playAudio();
    void gotoMenu();
    void Fim();
    Routine WaitAndGo();

    void CheckMatch();
    void UpdateBoardAfterSuccess();
    void Resetar();
    Routine loseTime();
    Routine delayAudio();

    const StageRow& row() const { return m_row; }
    // Where the scene disagrees with the row: marks in number or under a screen other than the
    // row's, sounds not one a screen.
    void scene_problems(std::vector<std::string>& problems) const;
    int current_screen() const;
    // What a right answer earns with this many seconds left on the countdown.
    static int timed_points(int seconds_left);
    static constexpr int countdown_seconds = 30;

private:
    void show_score();
    // Whether screen k is shown with every mark of its group shown.
    bool group_complete(std::size_t k) const;
    void test_groups();
    void open_next();

    const StageRow& m_row;
    bool m_ended = false;
};

} // namespace tavrosk

#pragma once

#include "activity/scored_activity.h"
#include "activity/steps.h"
#include "core/data_model.h"
#include "core/functions_class.h"
#include "platform/animation/animator.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

#include <array>
#include <string>
#include <vector>

namespace tavrosk {

// Where a game of the games menu records: its time and points fields in the progress model.
struct GameLetter {
    char letter;
    int DataModel::*time;
    int DataModel::*points;
};
// The row of the games table for a letter from 'A' to 'H'.
const GameLetter& game_letter(char letter);

// What every game of the games menu shares besides the scored activity's part: the score's label,
// the right, wrong and end sounds, the scoreboard, the back control and the game's letter. Each
// game derives from it and names these fields in its describe().
class GameScreen : public ScoredActivity {
public:
    ObjectRef introduction;
    ObjectRef next;
    Ref<Label> myPoints;
    Ref<SoundSource> acerto;
    Ref<SoundSource> erro;
    Ref<SoundSource> fim;
    ObjectRef placar;
    ObjectRef loading;

    void start() override;

    // The badge feedback; the quiz games play the right or wrong sound with it, the others play
    // it in their own scoring step.
    void respostaCerta();
    void respostaErrada();
    void back_menu();

protected:
    explicit GameScreen(char letter, bool feedback_sound = false)
        : m_letter(game_letter(letter))
        , m_feedback_sound(feedback_sound)
    {
    }

    // The field and operation names every game shares; right_sound names the field of acerto.
    template <class B> static void describe_common(Binder<B>& b, const char* right_sound = "acerto");

    // Adds delta to the score and shows it.
    void add_score(int delta);
    // The end step's common part: the end sound, next hidden, the scoreboard in the middle of the
    // screen. record() then writes the result under the game's letter.
    void finish_play();
    void record();
    // Hides the first shown object with this tag, when the scene has one.
    void hide_tagged(const char* tag);

private:
    void feedback(const ObjectRef& badge, const Ref<SoundSource>& sound);
    Routine delay();

    const GameLetter& m_letter;
    bool m_feedback_sound;
};

template <class B> void GameScreen::describe_common(Binder<B>& b, const char* right_sound)
{
    b.field("score", &GameScreen::score)
        .field("Functions", &GameScreen::Functions)
        .required()
        .field("introduction", &GameScreen::introduction)
        .required()
        .field("next", &GameScreen::next)
        .required()
        .field("mais10", &GameScreen::mais10)
        .required()
        .field("menos10", &GameScreen::menos10)
        .required()
        .field("pontos", &GameScreen::shown_badge)
        .field("myPoints", &GameScreen::myPoints)
        .required()
        .field(right_sound, &GameScreen::acerto)
        .required()
        .field("erro", &GameScreen::erro)
        .required()
        .field("fim", &GameScreen::fim)
        .required()
        .field("placar", &GameScreen::placar)
        .required()
        .field("loading", &GameScreen::loading)
        .required()
        .op("respostaCerta", &GameScreen::respostaCerta)
        .op("respostaErrada", &GameScreen::respostaErrada)
        .op("back_menu", &GameScreen::back_menu)
        .loads("menu_jogos");
}

} // namespace tavrosk

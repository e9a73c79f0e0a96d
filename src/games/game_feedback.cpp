/*
 * Holds what game screens share: answer badges with their sounds, the running score, the closing
 * board and the saving of results. A right or wrong answer shows its badge and starts a one-second
 * routine that hides the badges, while the score changes through a separate call. The screen's
 * letter selects which time and points fields a result is recorded in.
 */
#include "games/game_feedback.h"

#include "platform/engine/engine.h"
#include "platform/scene/scene.h"

#include <stdexcept>

namespace tavrosk {

using namespace activity;

const GameLetter& game_letter(char letter)
{
    static const GameLetter letters[] = {
        { 'A', &DataModel::games_tempoA, &DataModel::games_pontosA },
        { 'B', &DataModel::games_tempoB, &DataModel::games_pontosB },
        { 'C', &DataModel::games_tempoC, &DataModel::games_pontosC },
        { 'D', &DataModel::games_tempoD, &DataModel::games_pontosD },
        { 'E', &DataModel::games_tempoE, &DataModel::games_pontosE },
        { 'F', &DataModel::games_tempoF, &DataModel::games_pontosF },
        { 'G', &DataModel::games_tempoG, &DataModel::games_pontosG },
        { 'H', &DataModel::games_tempoH, &DataModel::games_pontosH },
    };
    // Letters match exactly, so 'a' throws just as 'Z' does. The table is static, which keeps the
    // returned reference valid.
    for (const auto& row : letters)
        if (row.letter == letter)
            return row;
    throw std::invalid_argument(std::string("no game letter ") + letter);
}

void GameScreen::start() { score = 0; }

void GameScreen::respostaCerta() { feedback(mais10, acerto); }

void GameScreen::respostaErrada() { feedback(menos10, erro); }

void GameScreen::feedback(const ObjectRef& badge, const Ref<SoundSource>& sound)
{
    show_badge(badge);
    // Each answer has a badge routine of its own: the first to end hides both badges, so a
    // quick second answer cuts the second badge short.
    start_routine(delay(), "delay");
    if (m_feedback_sound)
        play(sound);
}

Routine GameScreen::delay()
{
    co_await wait_seconds(1);
    hide_badges();
}

void GameScreen::back_menu() { engine().load_scene("menu_jogos", loading); }

// A negative delta takes points away and the total may fall below zero. The label is optional.
void GameScreen::add_score(int delta)
{
    score += delta;
    if (myPoints)
        myPoints->text = std::to_string(score);
}

void GameScreen::finish_play()
{
    play(fim);
    hide(next);
    if (Object* board = placar.get()) {
        Vec2 screen = engine().screen_size();
        // Whole-number halves keep the board on a full pixel: a width of 1281 gives 640, not
        // 640.5.
        int w = static_cast<int>(screen.x), h = static_cast<int>(screen.y);
        board->set_position({ static_cast<float>(w / 2), static_cast<float>(h / 2), 0 });
    }
}

void GameScreen::record() { record_result({ m_letter.time, m_letter.points, &DataModel::games_feitas }); }

void GameScreen::hide_tagged(const char* tag)
{
    // Hides the one object the lookup returns, and does nothing when the tag is not found.
    if (Object* o = scene().find_with_tag(tag))
        o->set_shown(false);
}

} // namespace tavrosk

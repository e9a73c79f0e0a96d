#include "games/countdown_game.h"

namespace tavrosk {

using namespace activity;

void CountdownGame::frame()
{
    if (countdownText)
        countdownText->text = " " + std::to_string(timeLeft);
    // This repeats on each frame while timeLeft is zero or less, so next is shown again until
    // reset_countdown raises the time.
    if (timeLeft <= 0) {
        stop_countdown();
        show(next);
    }
}

void CountdownGame::start_countdown()
{
    if (!routine_running("loseTime"))
        start_routine(loseTime(), "loseTime");
}

Routine CountdownGame::loseTime()
{
    for (;;) {
        co_await wait_seconds(1);
        --timeLeft;
    }
}

void CountdownGame::score_right()
{
    respostaCerta();
    play(acerto);
    add_score(10);
    hide(next);
    show(invisible);
}

void CountdownGame::score_wrong()
{
    respostaErrada();
    play(erro);
    add_score(-10);
    log("errado");
    show(invisible);
}

} // namespace tavrosk

#pragma once

#include "games/game_feedback.h"

namespace tavrosk {

// A game played against a countdown of whole seconds: the routine "loseTime" takes one second
// at a time off timeLeft, and every frame the label shows what is left and a countdown that has
// run out stops and shows next.
class CountdownGame : public GameScreen {
public:
    int timeLeft;
    Ref<Label> countdownText;
    ObjectRef invisible;

    void frame() override;

protected:
    CountdownGame(char letter, int seconds)
        : GameScreen(letter)
        , timeLeft(seconds)
        , m_seconds(seconds)
    {
    }

    template <class B> static void describe_countdown(Binder<B>& b)
    {
        describe_common(b);
        b.field("timeLeft", &CountdownGame::timeLeft)
            .field("countdownText", &CountdownGame::countdownText)
            .required()
            .field("invisible", &CountdownGame::invisible)
            .required();
    }

    // Starts the countdown unless one is running already: two would take two seconds a second.
    void start_countdown();
    void stop_countdown() { stop_routine("loseTime"); }
    void reset_countdown() { timeLeft = m_seconds; }
    // The scoring steps of both countdown games: badge, sound, score, cover.
    void score_right();
    void score_wrong();

private:
    Routine loseTime();
    int m_seconds;
};

} // namespace tavrosk

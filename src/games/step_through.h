#pragma once

#include "games/game_feedback.h"

#include <vector>

namespace tavrosk {

// The step-through game: five steps shown one at a time; a right answer reveals the step's
// answer and shows next, a wrong one costs 10 and leaves the step open.
class jogo7 : public GameScreen {
public:
    static constexpr const char* kind = "jogo7";
    static constexpr int step_count = 5;
    static void describe(Binder<jogo7>& b);

    jogo7()
        : GameScreen('A')
    {
    }

    std::vector<ObjectRef> scenes;
    std::vector<ObjectRef> respostas;
    ObjectRef telas;
    ObjectRef bg;
    ObjectRef invi;

    void intro();
    void certo();
    void errado();
    void changeTela();
    // The scene's content shows next a second later; a next_hide meanwhile does not cancel it.
    void next_show() { start_routine(show_next_later()); }
    void next_hide() { activity::hide(next); }
    // Bound by the scene's content; the game itself plays nothing here.
    void playAudio() { }
    void placar_final();

private:
    Routine show_next_later();
};

} // namespace tavrosk

#pragma once

#include "games/game_feedback.h"

#include <array>
#include <vector>

namespace tavrosk {

// How the quiz games differ: one row per game of the games menu that plays five question screens.
struct QuizRow {
    const char* name;
    char letter;
    enum class Answered {
        AllAnswersShown, // the scene's controls show every answer object of the screen
        RightAnswer, // a right answer opens the way on and reveals the screen's answer
        AnyAnswer, // any answer, right or wrong, does
    } answered;
    bool numbered_screens; // fields tela1 .. tela5 (and telas the container) instead of game and telas
    bool starts_clock; // the game toggles the activity clock when the scene starts
    bool hides_buttons; // the reveal hides the screen's answer controls (field button)
    bool hides_text; // the end step hides the object tagged "text"
};

// Screens of the numbered-screens game as ranges of its answer objects.
struct AnswerGroup {
    int first;
    int count;
};

// The five quiz games, registered under each row's name.
class QuizGame : public GameScreen {
public:
    static constexpr std::size_t screen_count = 5;
    static const std::vector<QuizRow>& rows();
    static constexpr std::array<AnswerGroup, screen_count> answer_groups { { { 0, 3 }, { 3, 3 }, { 6, 4 }, { 10, 3 },
        { 13, 3 } } };

    static void describe(Binder<QuizGame>& b, const QuizRow* row);

    explicit QuizGame(const QuizRow* row)
        : GameScreen(row->letter, true)
        , m_row(*row)
    {
    }

    ObjectRef game; // telas in the numbered-screens game
    std::vector<ObjectRef> telas;
    std::array<ObjectRef, screen_count> tela; // tela1 .. tela5
    std::vector<ObjectRef> respostas;
    std::vector<ObjectRef> button;
    ObjectRef invisible;

    void start() override;
    void frame() override;

    void intro();
    void certo();
    void errado();
    void changeTela();
    void placar_final();

    const QuizRow& row() const { return m_row; }

private:
    ObjectRef screen(std::size_t k) const;
    int current_screen() const;
    void open_next();
    void reveal();

    const QuizRow& m_row;
};

} // namespace tavrosk

/*
 * Plays five quiz games with one class, where a table row decides which fields are bound and what
 * counts as answering a screen. certo and errado change the score and, where the row allows it,
 * show next and reveal the answer; in the row that waits for all answers, frame shows next
 * instead. No screen index is stored: the position is read from which screen is shown. changeTela
 * moves one screen on and records the result after the fifth.
 */
#include "games/quiz_games.h"
#include "platform/behaviours/registry.h"

namespace tavrosk {

using namespace activity;
using Answered = QuizRow::Answered;

const std::vector<QuizRow>& QuizGame::rows()
{
    // name      letter  a screen counts as answered   tela1..5 clock  buttons text
    static const std::vector<QuizRow> table {
        { "jogo2", 'B', Answered::AllAnswersShown, true, false, false, false },
        { "Jogo3", 'C', Answered::RightAnswer, false, true, false, false },
        { "jogo5", 'E', Answered::AnyAnswer, false, false, true, true },
        { "jogo8", 'H', Answered::AnyAnswer, false, false, false, false },
        { "jogoj7", 'G', Answered::AnyAnswer, false, false, true, true },
    };
    // Each game keeps a reference to its row, so the table is static and must not change once
    // games exist.
    return table;
}

void QuizGame::describe(Binder<QuizGame>& b, const QuizRow* row)
{
    describe_common(b);
    if (row->numbered_screens) {
        // In this form the name telas means the container that intro shows, and the screens come
        // from tela1 to tela5.
        b.field("telas", &QuizGame::game).required();
        for (std::size_t k = 0; k < screen_count; ++k)
            b.field("tela" + std::to_string(k + 1), &QuizGame::tela, k).required();
        const AnswerGroup& last = answer_groups.back();
        // The last group starts at 13 and has 3 answers, so 16 objects are required.
        b.field("respostas", &QuizGame::respostas).required(static_cast<std::size_t>(last.first + last.count));
    } else {
        b.field("game", &QuizGame::game).required();
        b.field("telas", &QuizGame::telas).required(screen_count);
        b.field("respostas", &QuizGame::respostas).required(screen_count);
    }
    if (row->hides_buttons)
        b.field("button", &QuizGame::button).required(screen_count);
    b.field("invisible", &QuizGame::invisible)
        .required()
        .op("intro", &QuizGame::intro)
        .op("certo", &QuizGame::certo)
        .op("errado", &QuizGame::errado)
        .op("changeTela", &QuizGame::changeTela)
        .op("placar_final", &QuizGame::placar_final);
}

// Reads the screen from whichever field the row binds, and gives an empty reference when there is
// none at k.
ObjectRef QuizGame::screen(std::size_t k) const
{
    if (m_row.numbered_screens)
        return k < tela.size() ? tela[k] : ObjectRef();
    const ObjectRef* s = entry(telas, static_cast<int>(k));
    return s ? *s : ObjectRef();
}

// Gives the lowest shown index, or -1 when no screen is open.
int QuizGame::current_screen() const
{
    for (std::size_t k = 0; k < screen_count; ++k)
        if (is_shown(screen(k)))
            return static_cast<int>(k);
    return -1;
}

void QuizGame::start()
{
    GameScreen::start();
    if (m_row.starts_clock && Functions)
        Functions->ChangeTimer();
}

void QuizGame::frame()
{
    if (m_row.answered != Answered::AllAnswersShown)
        return;
    // The completion check holds while the open screen's answer objects are all shown; it never
    // hides anything, so next stays shown until changeTela moves on.
    for (std::size_t k = 0; k < screen_count; ++k) {
        if (!is_shown(screen(k)))
            continue;
        // The third screen, k = 2, has the group { 6, 4 } and so needs respostas 6 to 9. A missing
        // entry counts as not shown and keeps next closed.
        const AnswerGroup& g = answer_groups[k];
        bool all = true;
        for (int i = g.first; i < g.first + g.count && all; ++i) {
            const ObjectRef* answer = entry(respostas, i);
            all = answer && is_shown(*answer);
        }
        if (all) {
            open_next();
            return;
        }
    }
}

void QuizGame::intro()
{
    hide(introduction);
    show(game);
}

void QuizGame::open_next()
{
    show(invisible);
    show(next);
}

void QuizGame::reveal()
{
    int k = current_screen();
    if (k < 0)
        return;
    // Only rows with one answer object per screen get here, so the screen's index is also the
    // answer's.
    if (const ObjectRef* answer = entry(respostas, k))
        show(*answer);
    if (m_row.hides_buttons)
        if (const ObjectRef* controls = entry(button, k))
            hide(*controls);
}

void QuizGame::certo()
{
    // In the AllAnswersShown row a right answer only scores, as frame decides when to open the way
    // on.
    bool opens = m_row.answered != Answered::AllAnswersShown;
    if (opens)
        open_next();
    respostaCerta();
    add_score(10);
    log("acertou");
    if (opens)
        reveal();
}

void QuizGame::errado()
{
    // Where only a right answer opens the way on, a wrong one costs points and the screen stays.
    bool opens = m_row.answered == Answered::AnyAnswer;
    if (opens)
        open_next();
    respostaErrada();
    add_score(-10);
    log("errado");
    if (opens)
        reveal();
}

void QuizGame::changeTela()
{
    hide(invisible);
    // Every move hides next, so one call advances at most one screen.
    for (std::size_t k = 0; k + 1 < screen_count; ++k) {
        if (is_shown(next) && is_shown(screen(k))) {
            hide(screen(k));
            show(screen(k + 1));
            hide(next);
        }
    }
    if (is_shown(next) && is_shown(screen(screen_count - 1))) {
        hide(screen(screen_count - 1));
        // With next and the last screen both hidden, another call finds nothing to close and does
        // not record again.
        hide(next);
        placar_final();
    }
}

void QuizGame::placar_final()
{
    finish_play();
    if (m_row.hides_text)
        hide_tagged("text");
    record();
}

} // namespace tavrosk

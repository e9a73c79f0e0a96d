/*
 * Shows five scenes in turn and takes the shown one as the current position, since no index is
 * stored. A right answer scores, reveals the answer at the scene's index and shows next;
 * changeTela then hides next and opens the following scene, or ends the play and records the
 * result after the fifth.
 */
#include "games/step_through.h"
#include "platform/behaviours/registry.h"

namespace tavrosk {

using namespace activity;

void jogo7::describe(Binder<jogo7>& b)
{
    describe_common(b, "right");
    b.field("scenes", &jogo7::scenes)
        .required(step_count)
        .field("respostas", &jogo7::respostas)
        .required(step_count)
        .field("telas", &jogo7::telas)
        .required()
        .field("bg", &jogo7::bg)
        .required()
        .field("invi", &jogo7::invi)
        .required()
        .op("intro", &jogo7::intro)
        .op("certo", &jogo7::certo)
        .op("errado", &jogo7::errado)
        .op("changeTela", &jogo7::changeTela)
        .op("next_show", &jogo7::next_show)
        .op("next_hide", &jogo7::next_hide)
        .op("playAudio", &jogo7::playAudio)
        .op("placar_final", &jogo7::placar_final);
}

void jogo7::intro()
{
    hide(introduction);
    show(placar);
    show(telas);
}

void jogo7::certo()
{
    show(next);
    add_score(10);
    respostaCerta();
    // The base class was built without its feedback sound, so the game plays it here.
    play(acerto);
    int k = first_shown(scenes, step_count);
    if (const ObjectRef* answer = entry(respostas, k))
        show(*answer);
}

void jogo7::errado()
{
    play(erro);
    add_score(-10);
    respostaErrada();
    log("errado");
}

void jogo7::changeTela()
{
    hide(invi);
    hide(next);
    // Only the first four scenes are searched, so k + 1 is at most 4; the fifth is left to the
    // other branch.
    int k = first_shown(scenes, step_count - 1);
    if (k >= 0) {
        if (const ObjectRef* following = entry(scenes, k + 1))
            show(*following);
        hide(scenes[static_cast<std::size_t>(k)]);
    } else if (const ObjectRef* last = entry(scenes, step_count - 1); last && is_shown(*last)) {
        hide(*last);
        placar_final();
    }
}

void jogo7::placar_final()
{
    finish_play();
    // changeTela has already hidden this scene, but placar_final is also bound as an operation and
    // may be called while it is shown.
    if (const ObjectRef* last = entry(scenes, step_count - 1))
        hide(*last);
    hide(bg);
    record();
}

Routine jogo7::show_next_later()
{
    co_await wait_seconds(1);
    show(next);
}

} // namespace tavrosk

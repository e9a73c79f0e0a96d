/*
 * Puts screens, a countdown and a score around the shared pair check. The third pair of a screen
 * stops the countdown, scores and shows next; changeTela then opens the following screen, or
 * records the result after the fourth. The stand-alone matcher uses the pair check alone.
 */
#include "games/pair_matching.h"
#include "platform/behaviours/registry.h"

namespace tavrosk {

using namespace activity;

// describe_pairs leaves CheckMatch out, so each class binds its own version under that name.
void teste::describe(Binder<teste>& b) { describe_pairs(b.op("CheckMatch", &teste::CheckMatch)); }

void jogo6::describe(Binder<jogo6>& b)
{
    describe_countdown(b);
    describe_pairs(b);
    b.field("grp_telas", &jogo6::grp_telas)
        .required()
        .field("telas", &jogo6::telas)
        .required(screen_count)
        .field("frase", &jogo6::frase)
        .required()
        .op("intro", &jogo6::intro)
        .op("CheckMatch", &jogo6::CheckMatch)
        .op("certo", &jogo6::certo)
        .op("errado", &jogo6::errado)
        .op("changeTela", &jogo6::changeTela)
        .op("placar_final", &jogo6::placar_final);
}

void jogo6::intro()
{
    start_countdown();
    hide(introduction);
    show(grp_telas);
}

void jogo6::CheckMatch()
{
    // Only the pair that completes the screen scores: presses after it (more pairs, a mismatch)
    // must not score the screen again.
    if (check_match() && points == pairs_per_screen) {
        log("pontos = 3 - jogo paralizado");
        stop_countdown();
        certo();
        show(next);
    }
}

void jogo6::changeTela()
{
    reset_countdown();
    hide(next);
    show(invisible);
    // Pairs are counted per screen: carried over, the count would go from 3 to 4 and never again
    // equal pairs_per_screen.
    points = 0;
    int k = first_shown(telas, screen_count);
    if (k < 0)
        return;
    hide(telas[static_cast<std::size_t>(k)]);
    hide(next);
    if (k + 1 < screen_count) {
        // The new screen counts its 30 seconds from now.
        stop_countdown();
        start_countdown();
        show(telas[static_cast<std::size_t>(k + 1)]);
    } else {
        stop_countdown();
        placar_final();
    }
}

void jogo6::placar_final()
{
    hide(next);
    finish_play();
    hide(frase);
    stop_countdown();
    record();
}

} // namespace tavrosk

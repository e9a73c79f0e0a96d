/*
 * Runs a timed ordering exercise over five stages. The scene's controls call grupos or grupos2 to
 * move the pressed item between its origin group and the stage's answer area, and verificaResposta
 * joins the names of the area's children and compares them with the expected string. changeTela
 * then resets the countdown and has newStage raise fase, the index used for the areas, sounds,
 * answers and stage objects. Once fase reaches five the result is recorded and changeTela does
 * nothing more.
 */
#include "games/grouping_game.h"
#include "platform/behaviours/registry.h"

#include "platform/engine/engine.h"

namespace tavrosk {

using namespace activity;

void jogo4::describe(Binder<jogo4>& b)
{
    describe_countdown(b);
    b.field("fase", &jogo4::fase)
        .field("Resposta", &jogo4::Resposta)
        .field("resposta", &jogo4::resposta)
        .field("OrdemResposta", &jogo4::OrdemResposta)
        .field("grp_telas", &jogo4::grp_telas)
        .required();
    // The stages' areas: stage 1 has the bare names, the others their number.
    for (std::size_t k = 0; k < stage_count; ++k) {
        // The names must match the scene's data: k = 0 gives areadeOrigem, areadeOrigemB and
        // areaDestino, while k = 1 gives areadeOrigem2, areadeOrigem2b and areaDestino2, with a
        // small b.
        std::string n = k == 0 ? "" : std::to_string(k + 1);
        b.field("areadeOrigem" + n, &jogo4::areadeOrigem, k)
            .required()
            .field("areadeOrigem" + n + (k == 0 ? "B" : "b"), &jogo4::areadeOrigemB, k)
            .required()
            .field("areaDestino" + n, &jogo4::areaDestino, k)
            .required();
    }
    b.field("audios", &jogo4::audios)
        .required(stage_count)
        .field("Errados", &jogo4::Errados)
        .required(stage_count)
        .field("frase", &jogo4::frase)
        .required()
        .op("intro", &jogo4::intro)
        .op("playAudio", &jogo4::playAudio)
        .op("grupos", &jogo4::grupos)
        .op("grupos2", &jogo4::grupos2)
        .op("verificaResposta", &jogo4::verificaResposta)
        .op("certo", &jogo4::certo)
        .op("errado", &jogo4::errado)
        .op("changeTela", &jogo4::changeTela)
        .op("pegaResp", &jogo4::pegaResp)
        .op("newStage", &jogo4::newStage)
        .op("placar_final", &jogo4::placar_final);
}

void jogo4::start()
{
    GameScreen::start();
    // newStage loads the answers of the later stages only, so the first one has to be loaded here.
    pegaResp();
}

void jogo4::intro()
{
    hide(introduction);
    show(grp_telas);
}

void jogo4::playAudio()
{
    start_countdown();
    hide(invisible);
    if (in_stage())
        if (const Ref<SoundSource>* audio = entry(audios, fase))
            play(*audio);
}

// The item's present parent decides the direction. In grupos at fase 2, an item under an object
// named "Panel1" goes to areaDestino[2]; an item under any other parent goes back to
// areadeOrigem[2].
void jogo4::move_item(const char* panel, const std::array<ObjectRef, stage_count>& origins)
{
    Object* item = engine().selected();
    if (!item)
        return;
    Object* parent = item->parent();
    log(item->name());
    log("parent: " + (parent ? parent->name() + " (object)" : std::string("none")));
    if (!in_stage())
        return;
    auto k = static_cast<std::size_t>(fase);
    Object* target = parent && parent->name() == panel ? areaDestino[k].get() : origins[k].get();
    if (target)
        item->set_parent(target);
}

void jogo4::verificaResposta()
{
    log("verificando resposta ->" + std::to_string(fase));
    // A stage's second child is its answer area. A negative fase is replaced by 0 only to form a
    // valid index; the next line still rejects it.
    Object* stage = grp_telas ? grp_telas->child(static_cast<std::size_t>(fase < 0 ? 0 : fase)) : nullptr;
    Object* area = fase >= 0 && stage ? stage->child(1) : nullptr;
    if (!area)
        return; // no stage open (the game has ended): nothing to check
    log(">> " + std::to_string(area->child_count()));
    // The string is a field and keeps the last check's text: without this, a second check of "123"
    // would compare "123123".
    OrdemResposta.clear();
    for (const auto& child : area->children()) {
        log(">1 - " + child->name());
        // Only items count: a label or frame in the area has a longer name.
        if (child->name().size() <= 1)
            OrdemResposta += child->name();
    }
    log(resposta);
    log(OrdemResposta);
    if (OrdemResposta == resposta) {
        stop_countdown();
        log("acertou");
        certo();
        show(next);
    } else {
        errado();
        // A wrong answer shows next too, so the student can go on without solving the stage.
        show(next);
        hide_tagged("destiny");
    }
}

void jogo4::certo() { score_right(); }

void jogo4::errado()
{
    score_wrong();
    if (fase >= 0 && fase <= stage_count)
        if (const ObjectRef* wrong = entry(Errados, fase))
            show(*wrong);
}

void jogo4::changeTela()
{
    // Once the last stage is left the game has recorded its result; another press must not
    // record it again.
    if (fase >= stage_count)
        return;
    stop_countdown();
    reset_countdown();
    newStage();
    hide(next);
    show(invisible);
}

void jogo4::pegaResp()
{
    if (const std::string* r = in_stage() ? entry(Resposta, fase) : nullptr)
        resposta = *r;
}

void jogo4::newStage()
{
    ++fase;
    Object* stages = grp_telas.get();
    auto stage = [&](int k) { return stages && k >= 0 ? stages->child(static_cast<std::size_t>(k)) : nullptr; };
    // Leaving the last stage raises fase from 4 to 5, so stage 4 is hidden and the game ends
    // without opening another.
    if (fase > stage_count - 1) {
        if (Object* last = stage(fase - 1))
            last->set_shown(false);
        hide(frase);
        placar_final();
        return;
    }
    // Has to follow the increment, because pegaResp picks the answer by fase.
    pegaResp();
    if (Object* s = stage(fase))
        s->set_shown(true);
    if (Object* s = stage(fase - 1))
        s->set_shown(false);
}

void jogo4::placar_final()
{
    hide(next);
    finish_play();
    hide_tagged("buttons");
    record();
}

} // namespace tavrosk

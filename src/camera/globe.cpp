/*
 * Runs a six-step quiz in which fase picks both the globe under globo and the panel under CENAS,
 * so the two advance together. Control passes through button ops and timed routines: showGRP
 * offers the start button, rola begins the first country, ClickResposta opens the second question,
 * and ClickResposta2 leads through WaitAndGo to TrocaAsPalavras, which raises fase and turns the
 * next globe. Both answer ops go through check, which compares the selected object's name with the
 * expected one.
 */
#include "camera/globe.h"
#include "platform/behaviours/registry.h"

#include "camera/scene_objects.h"
#include "platform/engine/engine.h"
#include "platform/ui/widgets.h"

namespace tavrosk {

using namespace activity;

void ar1_script::describe(Binder<ar1_script>& b)
{
    b.field("loading", &ar1_script::loading)
        .required()
        .field("GRP_group", &ar1_script::GRP_group)
        .field("intro_group", &ar1_script::intro_group)
        .required()
        .field("btn_start", &ar1_script::btn_start)
        .required()
        .field("mao", &ar1_script::mao)
        .required()
        .field("R2", &ar1_script::R2)
        .required()
        .field("globo", &ar1_script::globo)
        .required()
        .field("CENAS", &ar1_script::CENAS)
        .required()
        .field("fim", &ar1_script::fim)
        .field("respostabtn", &ar1_script::respostabtn)
        .field("resposta", &ar1_script::resposta)
        .field("fase", &ar1_script::fase)
        .op("showGRP", &ar1_script::showGRP)
        .op("rola", &ar1_script::rola)
        .op("ClickResposta", &ar1_script::ClickResposta)
        .op("ClickResposta2", &ar1_script::ClickResposta2)
        .op("back_menu", &ar1_script::back_menu)
        .loads("ar-menu");
}

void ar1_script::start()
{
    show(GRP_group, false);
    anim = mao ? mao->ref_to<Animator>() : Ref<Animator>();
    start_routine(AnimaMao(1), "AnimaMao");
    start_routine(ApareceR2(4.2), "ApareceR2");
}

Routine ar1_script::AnimaMao(double waitTime)
{
    co_await wait_seconds(waitTime);
    if (anim)
        anim->set_bool("anima", true);
    start_routine(MudaNomes(1), "MudaNomes");
}

Routine ar1_script::MudaNomes(double waitTime) { co_await wait_seconds(waitTime); }

Routine ar1_script::ApareceR2(double waitTime)
{
    co_await wait_seconds(waitTime);
    show(R2, true);
    show(mao, false);
}

void ar1_script::showGRP()
{
    show(intro_group, false);
    show(btn_start, true);
}

void ar1_script::rola()
{
    GlobGirando();
    show(btn_start, false);
    show(child(CENAS, { 0 }), true);
}

void ar1_script::GlobGirando()
{
    // anim is shared with the opening: from here it refers to this country's globe body and no
    // longer to the hand.
    Object* body = child(globo, { fase, 0 });
    anim = body ? body->ref_to<Animator>() : Ref<Animator>();
    if (anim)
        anim->set_bool("anima", true);
    engine().log().line("mostra PIN");
    start_routine(MostraPin(3), "MostraPin");
}

Routine ar1_script::MostraPin(double waitTime)
{
    co_await wait_seconds(waitTime);
    // The country of now, not of when the globe began to turn.
    show(child(globo, { fase, 1 }), true);
    show(child(globo, { fase, 2 }), true);
}

bool ar1_script::check(const std::string& expected)
{
    Object* pressed = engine().selected();
    respostabtn = pressed ? pressed->name() : std::string();
    engine().log().line(respostabtn);
    resposta = expected;
    if (respostabtn != resposta) {
        engine().log().line("Errou");
        return false;
    }
    engine().log().line("Acertou");
    // pressed cannot be null here: with nothing selected the name is empty and matches no entry of
    // either answer table. Only the right button is switched off; a wrong one is left as it was
    // for another try.
    if (auto* button = pressed->get<Button>())
        button->interactable = false;
    return true;
}

void ar1_script::ClickResposta()
{
    // The range test comes first, so a fase outside 0 to 5 neither indexes the table nor logs an
    // answer.
    if (fase < 0 || fase >= country_count || !check(Resposta[std::size_t(fase)]))
        return;
    show(child(CENAS, { fase, 0 }), false);
    show(child(CENAS, { fase, 1 }), true);
    show(child(CENAS, { fase, 2, 0 }), true);
}

void ar1_script::ClickResposta2()
{
    if (fase < 0 || fase >= country_count || !check(Resposta2[std::size_t(fase)]))
        return;
    show(child(CENAS, { fase, 1 }), false);
    show(child(CENAS, { fase, 2, 1 }), true);
    start_routine(WaitAndGo(), "WaitAndGo");
}

Routine ar1_script::WaitAndGo()
{
    co_await wait_seconds(4);
    TrocaAsPalavras();
}

void ar1_script::TrocaAsPalavras()
{
    show(child(globo, { fase }), false);
    show(child(CENAS, { fase }), false);
    // The last round leaves fase at 5 instead of raising it, so it stays a valid index.
    if (fase > 4) { // the sixth country was the last
        show(fim, true);
        return;
    }
    ++fase;
    show(child(CENAS, { fase }), true);
    show(child(globo, { fase }), true);
    GlobGirando();
}

void ar1_script::back_menu()
{
    show(loading, true);
    engine().load_scene("ar-menu");
}

} // namespace tavrosk

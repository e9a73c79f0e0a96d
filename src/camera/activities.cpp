/*
 * Runs camera lessons: two activity frames that record a result, a farm-or-wild quiz, and a game
 * of tapping toys. The frames pass pointers to fields of the shared model() to
 * RecordActivityResult. The quiz keeps its place in id: answer() judges a click and starts
 * advance(), which waits, then shows the next animal or the next stage. The toy game looks at the
 * pointer in frame() and turns a hit object's name into an index.
 */
#include "camera/activities.h"
#include "platform/behaviours/registry.h"

#include "camera/scene_objects.h"
#include "core/activity_result.h"
#include "core/data_model.h"
#include "platform/engine/engine.h"
#include "platform/scene/picking.h"
#include "platform/scene/scene.h"

namespace tavrosk {

using namespace activity;

// --- ar2_script --------------------------------------------------------------------------

void ar2_script::describe(Binder<ar2_script>& b)
{
    b.field("loading", &ar2_script::loading)
        .required()
        .field("Functions", &ar2_script::Functions)
        .required()
        .op("back_menu", &ar2_script::back_menu)
        .op("SaveDados", &ar2_script::SaveDados)
        .loads("ar-menu");
}

void ar2_script::back_menu()
{
    show(loading, true);
    engine().load_scene("ar-menu");
}

void ar2_script::SaveDados()
{
    if (FunctionsClass* f = Functions.get())
        RecordActivityResult(*f, { .time = &model().ar_tempoB, .done = &model().ar_feitas, .scene = "" });
}

// --- ar3_script --------------------------------------------------------------------------

void ar3_script::describe(Binder<ar3_script>& b)
{
    b.field("loading", &ar3_script::loading)
        .required()
        .field("intro_group", &ar3_script::intro_group)
        .required()
        .field("bg_tela", &ar3_script::bg_tela)
        .field("GameSaved", &ar3_script::GameSaved)
        .field("Functions", &ar3_script::Functions)
        .required()
        .op("showGRP", &ar3_script::showGRP)
        .op("back_menu", &ar3_script::back_menu)
        .loads("ar-menu");
}

void ar3_script::start()
{
    if (FunctionsClass* f = Functions.get())
        f->ChangeTimer();
}

void ar3_script::showGRP()
{
    show(intro_group, false);
    Vec2 screen = engine().screen_size();
    Object* bg = bg_tela.get();
    // bg_tela is not a required field, so it may be unbound. The shift is for a 1536 by 2048
    // screen alone; at other sizes the background stays put.
    if (!bg || screen.x != 1536 || screen.y != 2048)
        return;
    // The position is read again on each turn, so the steps add up: a y of 400 becomes 300, then
    // 150.
    for (float step : { 100.0f, 150.0f }) {
        Vec3 p = bg->position();
        bg->set_position({ p.x, p.y - step, 0 });
    }
}

void ar3_script::back_menu()
{
    show(loading, true);
    // A second call while the menu is loading stops here, so the result is neither recorded nor
    // the scene loaded twice.
    if (GameSaved)
        return;
    engine().log().line("GAME OVER WIN!");
    GameSaved = true;
    // With Functions bound, the scene name travels with the result and nothing is loaded here; the
    // direct load covers an unbound Functions.
    if (FunctionsClass* f = Functions.get())
        RecordActivityResult(*f, { .time = &model().ar_tempoC, .done = &model().ar_feitas, .scene = "ar-menu" });
    else
        engine().load_scene("ar-menu");
}

// --- animal_script -----------------------------------------------------------------------

void animal_script::describe(Binder<animal_script>& b)
{
    b.field("GRP_group", &animal_script::GRP_group)
        .required()
        .field("animal_hold", &animal_script::animal_hold)
        .required()
        .field("etapa2", &animal_script::etapa2)
        .required()
        .field("id", &animal_script::id)
        .field("certo", &animal_script::certo)
        .required()
        .field("errado", &animal_script::errado)
        .required();
    // Field names run from animal0 to animal_count - 1, so a longer lesson table asks for more
    // sounds by itself.
    for (std::size_t i = 0; i < animal_count; ++i)
        b.field("animal" + std::to_string(i), &animal_script::animals, i).required();
    b.op("click_farm", &animal_script::click_farm).op("click_wild", &animal_script::click_wild);
}

bool animal_script::lives_on_a_farm(int animal)
{
    // The range test comes first, so the table is not read outside its bounds; an id out of range
    // counts as not a farm animal.
    return animal >= 0 && animal < animal_count && lesson::animal_lives_on_a_farm[animal];
}

void animal_script::start() { show_animal(); }

void animal_script::show_animal()
{
    // Hiding one child is enough because id rises by one: at id 3, child 2 goes and child 3
    // appears. At id 0 there is no earlier child.
    if (id > 0)
        show(child(animal_hold, { id - 1 }), false);
    show(child(animal_hold, { id }), true);
}

void animal_script::answer(bool farm)
{
    // While the next animal is on its way the answer is already given: a second right answer
    // would move on twice and skip an animal.
    if (routine_running("advance") || id < 0 || id >= animal_count)
        return;
    // A wrong answer leaves id alone and starts no routine, so the same animal can be answered
    // again at once.
    if (lives_on_a_farm(id) != farm) {
        play(errado);
        return;
    }
    play(certo);
    show(child(GRP_group, { farm ? 0 : 2 }), true);
    play(animals[std::size_t(id)]);
    // This name is the one routine_running() tests above; the two strings must match for the guard
    // to work.
    start_routine(advance(), "advance");
}

Routine animal_script::advance()
{
    co_await wait_seconds(2);
    engine().log().line("VOLTA...");
    // The routine is not told which answer was right, so it hides both marks.
    show(child(GRP_group, { 0 }), false);
    show(child(GRP_group, { 2 }), false);
    engine().log().line(std::to_string(id));
    // The last animal ends the quiz without raising id: with twelve animals, id 11 stops here and
    // remains a valid index.
    if (id >= animal_count - 1) {
        show(GRP_group, false);
        show(animal_hold, false);
        show(etapa2, true);
        co_return;
    }
    ++id;
    show_animal();
}

// --- clickRA -----------------------------------------------------------------------------

void clickRA::describe(Binder<clickRA>& b)
{
    // Results of toy_index() are used as indexes into resposta, hence one entry for each toy name.
    b.field("resposta", &clickRA::resposta).required(toy_count).field("acerto", &clickRA::acerto).required();
}

int clickRA::toy_index(const std::string& name)
{
    // The position in toy_names is the position in resposta, so both must keep the same order: the
    // name at index 2 shows resposta[2].
    for (int i = 0; i < toy_count; ++i)
        if (name == lesson::toy_names[i])
            return i;
    return -1;
}

void clickRA::frame()
{
    const Input& input = engine().input();
    if (!input.pointer_down())
        return;
    Scene& scene = object().scene();
    Camera* camera = main_camera(scene);
    if (!camera)
        return;
    auto hit = raycast(scene, camera->screen_point_to_ray(input.pointer_position(), engine().screen_size()));
    if (!hit)
        return;
    const std::string name = hit->object->name();
    engine().log().line(name);
    int toy = toy_index(name);
    if (toy < 0)
        return;
    show(scene.find(name), false);
    // If resposta is shorter than the list of names, the toy still disappears and the sound still
    // plays, with no answer object shown.
    if (std::size_t(toy) < resposta.size())
        show(resposta[std::size_t(toy)], true);
    play(acerto);
}

} // namespace tavrosk

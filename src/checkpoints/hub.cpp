#include "checkpoints/hub.h"
#include "platform/behaviours/registry.h"

#include "activity/steps.h"
#include "platform/engine/engine.h"

#include <utility>

namespace tavrosk {

using activity::show;

// --- the world chooser -------------------------------------------------------------------------

int checkpoint_intro::planetas_visitados = 0;

namespace {
constexpr const char* world_scenes[]
    = { "checkpoint_menu1", "checkpoint_menu2", "checkpoint_menu3", "checkpoint_menu4" };

template <int... N> void describe_worlds(Binder<checkpoint_intro>& b, std::integer_sequence<int, N...>)
{
    static const std::string names[] = { "Click" + std::to_string(N + 1)... };
    ((b.op(names[N].c_str(), &checkpoint_intro::Click<N + 1>).loads(world_scenes[N])), ...);
}
} // namespace

void checkpoint_intro::describe(Binder<checkpoint_intro>& b)
{
    b.field("planets", &checkpoint_intro::planets)
        .required()
        .field("loading", &checkpoint_intro::loading)
        .required()
        .op("gotoMenu", &checkpoint_intro::gotoMenu)
        .loads("menu");
    describe_worlds(b, std::make_integer_sequence<int, 4>());
}

std::string checkpoint_intro::two_digits(int count)
{
    std::string text = std::to_string(count);
    return text.size() == 1 ? "0" + text : text;
}

void checkpoint_intro::start()
{
    engine().log().line("CARREGA DATA MODEL...");
    planetas_visitados = model().planetas_visitados;
    Object* counter = planets ? planets->child(0) : nullptr;
    if (Label* label = counter ? counter->get<Label>() : nullptr)
        label->text = two_digits(planetas_visitados);
}

template <int World> void checkpoint_intro::Click()
{
    static_assert(World >= 1 && World <= 4);
    engine().log().line("Click" + std::to_string(World));
    show(loading);
    engine().load_scene(world_scenes[World - 1]);
}

void checkpoint_intro::gotoMenu()
{
    show(loading);
    engine().load_scene("menu");
}

// --- the stage choosers ------------------------------------------------------------------------

std::array<std::array<bool, 5>, 4> StageChooser::visited {};

const std::array<WorldRow, 4>& StageChooser::rows()
{
    using M = DataModel;
    static const std::array<WorldRow, 4> table { {
        { "checkpoint_menu", "checkpoint_menu1", 1, { &M::m1_p1, &M::m1_p2, &M::m1_p3, &M::m1_p4, &M::m1_p5 },
            { "checkpoint1", "checkpoint2", "checkpoint3", "checkpoint4", "checkpoint5" }, "ship_sound",
            "Castelos visitados =>", true },
        { "checkpoint_menu2", "checkpoint_menu2", 2, { &M::m2_p1, &M::m2_p2, &M::m2_p3, &M::m2_p4, &M::m2_p5 },
            { "checkpoint1quest2", "checkpoint2quest2", "checkpoint3quest2", "checkpoint4quest2", "checkpoint5quest2" },
            "ship_sound", "Planetas visitados =>", false },
        { "checkpoint_menu3", "checkpoint_menu3", 3, { &M::m3_p1, &M::m3_p2, &M::m3_p3, &M::m3_p4, &M::m3_p5 },
            { "checkpoint1quest3", "checkpoint2quest3", "checkpoint3quest3", "checkpoint4quest3", "checkpoint5quest3" },
            "ship_sound", "Planetas visitados =>", false },
        { "checkpoint_menu4", "checkpoint_menu4", 4, { &M::m4_p1, &M::m4_p2, &M::m4_p3, &M::m4_p4, &M::m4_p5 },
            { "checkpoint1quest4", "checkpoint2quest4", "checkpoint3quest4", "checkpoint4quest4", "checkpoint5quest4" },
            "ship_horn", "Planetas visitados =>", false },
    } };
    return table;
}

void StageChooser::describe(Binder<StageChooser>& b, const WorldRow* row)
{
    b.field("Functions", &StageChooser::Functions)
        .required()
        .field("loading", &StageChooser::loading)
        .required()
        .field("inicio", &StageChooser::inicio)
        .required()
        .field(row->departure_sound, &StageChooser::departure)
        .required()
        .field("nave", &StageChooser::nave)
        .required()
        .field("animaNave", &StageChooser::animaNave);
    if (row->castles)
        b.field("castelo01", &StageChooser::castelo01)
            .required()
            .field("castelo02", &StageChooser::castelo02)
            .required();
    b.op("Click1", &StageChooser::Click<1>)
        .op("Click2", &StageChooser::Click<2>)
        .op("Click3", &StageChooser::Click<3>)
        .op("Click4", &StageChooser::Click<4>)
        .op("Click5", &StageChooser::Click<5>)
        .op("gotoMenu", &StageChooser::gotoMenu)
        .op("updateDataModel", &StageChooser::updateDataModel)
        .loads("checkpoint_intro");
    for (const char* stage : row->stages)
        b.loads(stage);
}

bool StageChooser::castles_drop(int screen_width)
{
    return screen_width == 1024 || screen_width == 2048 || screen_width == 1536 || screen_width == 768;
}

void StageChooser::start()
{
    DataModel& m = model();
    for (std::size_t k = 0; k < 5; ++k)
        flags()[k] = m.*m_row.flags[k];
    // Every hub screen starts from the progress model, so a chooser opened straight from the build
    // list (or after a sign-in elsewhere) never copies a stale count back into it.
    checkpoint_intro::planetas_visitados = m.planetas_visitados;
    log("START....");
    log(flags()[0] ? "True" : "False");
    if (!m_row.castles || !castles_drop(static_cast<int>(engine().screen_size().x)))
        return;
    for (const ObjectRef* castle : { &castelo01, &castelo02 })
        if (Object* o = castle->get()) {
            Vec3 p = o->position();
            o->set_position({ p.x, p.y - castle_drop, 0 });
        }
}

void StageChooser::press(int stage)
{
    if (m_row.world == 1 && stage == 5)
        log("Click 5");
    bool& flag = flags()[static_cast<std::size_t>(stage - 1)];
    if (!flag) {
        ++checkpoint_intro::planetas_visitados;
        flag = true;
        if (stage == 1)
            log(m_row.visited_line + std::to_string(checkpoint_intro::planetas_visitados));
        updateDataModel();
    }
    if (inicio)
        inicio->play();
    // Each press departs on its own: the first departure to end loads its stage.
    start_routine(WaitAndGO(stage), "WaitAndGO");
}

void StageChooser::updateDataModel()
{
    log("Salvar data model...");
    DataModel& m = model();
    for (std::size_t k = 0; k < 5; ++k)
        m.*m_row.flags[k] = flags()[k];
    m.planetas_visitados = checkpoint_intro::planetas_visitados;
    if (Functions)
        Functions->Save("", true);
    else
        log("<pelmar>no service object: the visit is not saved");
}

Routine StageChooser::WaitAndGO(int i)
{
    animaNave = nave ? nave->ref_to<Animator>() : Ref<Animator>();
    if (animaNave)
        animaNave->set_int("anima", 1);
    if (departure)
        departure->play();
    co_await wait_seconds(3);
    if (i >= 1 && i <= 5)
        engine().load_scene(m_row.stages[static_cast<std::size_t>(i - 1)]);
}

void StageChooser::gotoMenu()
{
    show(loading);
    engine().load_scene("checkpoint_intro");
}

void StageChooser::log(const std::string& line) { engine().log().line(line); }

} // namespace tavrosk

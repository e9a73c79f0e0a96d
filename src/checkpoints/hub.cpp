/*
 * Runs the two levels of stage selection: a world screen, and one chooser class that serves the
 * worlds from their WorldRow. A press on a world loads its chooser; a first press on a stage marks
 * it visited, raises the shared count and saves, and any press departs to the stage after a delay.
 * The visited flags and the count live in statics that outlast a scene, so start refills them from
 * the data model and updateDataModel copies them back. start has to run before a press, or old
 * static values would be written to the model.
 */
#include "checkpoints/hub.h"
#include "platform/behaviours/registry.h"

#include "activity/steps.h"
#include "platform/engine/engine.h"
#include "platform/scene/scene.h"

#include <string>

namespace tavrosk {

using activity::show;

// --- the world chooser -------------------------------------------------------------------------

int checkpoint_intro::planetas_visitados = 0;

void checkpoint_intro::describe(Binder<checkpoint_intro>& b)
{
    b.field("planets", &checkpoint_intro::planets)
        .required()
        .field("loading", &checkpoint_intro::loading)
        .required()
        .op("gotoMenu", &checkpoint_intro::gotoMenu)
        .loads("menu");
    // One op and one loadable scene are registered per row, so a new row needs no code here. world
    // is captured by value because the op runs after this loop has ended.
    for (const WorldRow& row : StageChooser::rows()) {
        int world = row.world;
        b.op_calling("Click" + std::to_string(world), [world](checkpoint_intro& c) { c.Click(world); });
        b.loads(row.scene);
    }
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

void checkpoint_intro::Click(int world)
{
    engine().log().line("Click" + std::to_string(world));
    show(loading);
    // World numbers start at 1 and the rows must stand in that order, so world 3 reads index 2. A
    // number outside the table makes at throw std::out_of_range.
    engine().load_scene(StageChooser::rows().at(static_cast<std::size_t>(world - 1)).scene);
}

void checkpoint_intro::gotoMenu()
{
    show(loading);
    engine().load_scene("menu");
}

// --- the stage choosers ------------------------------------------------------------------------

std::vector<std::vector<bool>> StageChooser::visited;

// The table is built on the first call and lives until the program ends, which lets a chooser keep
// a reference to its row.
const std::vector<WorldRow>& StageChooser::rows()
{
    // The rows come from the worlds' lesson and the stage table, the same that build the scenes.
    static const std::vector<WorldRow> table {
#include "checkpoints/world_rows.inc"
    };
    return table;
}

std::vector<bool>& StageChooser::flags()
{
    // Sized by the rows that use them: a world has as many flags as its row has stages.
    auto world = static_cast<std::size_t>(m_row.world - 1);
    // Both levels only grow, so flags already set survive: world 4 needs index 3, hence four
    // entries.
    if (visited.size() <= world)
        visited.resize(world + 1);
    if (visited[world].size() < m_row.stages.size())
        visited[world].resize(m_row.stages.size(), false);
    return visited[world];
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
    for (std::size_t k = 1; k <= row->stages.size(); ++k)
        b.op_calling("Click" + std::to_string(k), [k](StageChooser& c) { c.press(static_cast<int>(k)); });
    b.op("gotoMenu", &StageChooser::gotoMenu)
        .op("updateDataModel", &StageChooser::updateDataModel)
        .loads("checkpoint_intro")
        .scene_check(&StageChooser::scene_problems);
    for (const char* stage : row->stages)
        b.loads(stage);
}

void StageChooser::scene_problems(std::vector<std::string>& problems) const
{
    // One matching button is enough for a stage. The binding must name this row's class as well as
    // the op, so a Click1 of another class does not count.
    std::vector<bool> opened(m_row.stages.size(), false);
    scene().walk([&](Object& o) {
        if (const auto* button = o.get<Button>())
            for (const Binding& binding : button->on_click.bindings)
                for (std::size_t k = 0; k < opened.size(); ++k)
                    if (binding.action == Binding::Action::Call && binding.class_name == m_row.name
                        && binding.op_name == "Click" + std::to_string(k + 1))
                        opened[k] = true;
        return true;
    });
    for (std::size_t k = 0; k < opened.size(); ++k)
        if (!opened[k])
            problems.push_back("no button calls Click" + std::to_string(k + 1) + ", which opens the row's stage \""
                + m_row.stages[k] + "\"");
}

bool StageChooser::castles_drop(int screen_width)
{
    return screen_width == 1024 || screen_width == 2048 || screen_width == 1536 || screen_width == 768;
}

void StageChooser::start()
{
    DataModel& m = model();
    // flags() is sized by the row's stages while this loop runs over its flag pointers, so a row
    // must not list more pointers than stages.
    for (std::size_t k = 0; k < m_row.flags.size(); ++k)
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
            // The drop is 220 units down, so a castle at y 300 moves to 80; z is set to 0 whatever
            // it was.
            Vec3 p = o->position();
            o->set_position({ p.x, p.y - castle_drop, 0 });
        }
}

void StageChooser::press(int stage)
{
    if (m_row.world == 1 && stage == 5)
        log("Click 5");
    // A vector<bool> reference is a proxy to the stored bit, so setting it below changes the
    // shared flags that updateDataModel then copies.
    std::vector<bool>::reference flag = flags()[static_cast<std::size_t>(stage - 1)];
    // Only a first visit counts and saves; pressing a visited stage again goes straight to the
    // departure.
    if (!flag) {
        ++checkpoint_intro::planetas_visitados;
        flag = true;
        if (stage == 1)
            log((m_row.castles ? "Castelos visitados =>" : "Planetas visitados =>")
                + std::to_string(checkpoint_intro::planetas_visitados));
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
    for (std::size_t k = 0; k < m_row.flags.size(); ++k)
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
    // i counts from 1: stage 5 loads stages[4], while 0 or a number past the row loads nothing.
    if (i >= 1 && static_cast<std::size_t>(i) <= m_row.stages.size())
        engine().load_scene(m_row.stages[static_cast<std::size_t>(i - 1)]);
}

// Despite its name this returns to the world chooser, whose own gotoMenu leads on to the menu
// scene.
void StageChooser::gotoMenu()
{
    show(loading);
    engine().load_scene("checkpoint_intro");
}

void StageChooser::log(const std::string& line) { engine().log().line(line); }

} // namespace tavrosk

/*
 * Takes the app from launch to the first sign-in choice through two scenes. initial starts one
 * timed routine from its first frame and then loads nextScene; intro counts the profiles in the
 * shared model and, after a pause, lets that count choose the next scene. The count has to be
 * complete before route starts, as route does no counting of its own.
 */
#include "screens/startup.h"

#include "core/data_model.h"
#include "platform/engine/engine.h"

namespace tavrosk {

void initial::describe(Binder<initial>& b)
{
    b.field("nextScene", &initial::nextScene)
        .field("obbisok", &initial::obbisok)
        .field("loading", &initial::loading)
        .field("replacefiles", &initial::replacefiles)
        .op("StartApp", &initial::StartApp)
        .loads("intro");
}

void initial::frame()
{
    const std::string& path = engine().install_path();
    bool obb = path.find(".obb") != std::string::npos;
    engine().log().line("<pelmar>dataPath: " + path + " obb: " + (obb ? "true" : "false"));
    // frame runs repeatedly, so obbisok works as a latch that starts the routine at most once; the
    // obb result above is logged and decides nothing.
    if (!obbisok) {
        start_routine(start_up(), "start_up");
        obbisok = true;
    }
}

Routine initial::start_up()
{
    engine().log().line("<pelmar>Check called!");
    co_await wait_seconds(1);
    loading = true;
    engine().load_scene(nextScene);
}

void initial::StartApp()
{
    loading = true;
    engine().load_scene(nextScene);
}

void intro::describe(Binder<intro>& b)
{
    b.field("nextScene", &intro::nextScene)
        .field("background", &intro::background)
        .field("obbisok", &intro::obbisok)
        .field("uriOfDatasetXMLInObb", &intro::uriOfDatasetXMLInObb)
        .field("uriOfDatasetDATInObb", &intro::uriOfDatasetDATInObb)
        .field("Functions", &intro::Functions)
        .field("array_tamanho", &intro::array_tamanho)
        .op("gotoLogin", &intro::gotoLogin)
        .op("gotoSelect", &intro::gotoSelect)
        .loads("login_intro")
        .loads("select_users");
}

void intro::start()
{
    DataModel& m = model();
    Log& log = engine().log();
    m.my_level = "intro";
    log.line("<pelmar>Level: " + *m.my_level);
    log.line("<pelmar>Versão: " + engine().version());
    // GetUsers comes before the loop so that the profiles it puts in the model are included in the
    // count.
    if (Functions)
        Functions->GetUsers();
    for (std::size_t index = 0; index < m.users.size(); ++index) {
        const Text& user = m.users[index];
        if (!user)
            continue;
        log.line("<pelmar>user " + std::to_string(index) + ": " + *user);
        if (!user->empty())
            ++array_tamanho;
    }
    start_routine(route(), "route");
}

Routine intro::route()
{
    engine().log().line(
        "<pelmar>users: " + std::to_string(model().users.size()) + " perfis: " + std::to_string(array_tamanho));
    co_await wait_seconds(5);
    // No filled slot leads to the e-mail sign-in; one or more, say 3, lead to the picker.
    engine().load_scene(array_tamanho != 0 ? "select_users" : "login_intro");
}

void intro::gotoLogin() { engine().load_scene("login_intro"); }

void intro::gotoSelect() { engine().load_scene("select_users"); }

} // namespace tavrosk

/*
 * Registers the buttons of four menu screens with the scenes they lead to, and implements what the
 * header leaves out. A button's method passes a scene name to MenuScreen::open, which hands it to
 * the engine together with the loading overlay. The scenes named in loads repeat those passed to
 * open, so a new target belongs in both places.
 */
#include "screens/menus.h"

#include "platform/engine/engine.h"
#include "screens/sign_in_common.h"

#include <utility>

namespace tavrosk {

void MenuScreen::open(std::string scene) { engine().load_scene(scene, loading); }

void menu::describe(Binder<menu>& b)
{
    b.field("loading", &menu::loading)
        .field("btn3", &menu::btn3)
        .op("gotoGames", &menu::gotoGames)
        .op("gotoAR", &menu::gotoAR)
        .op("gotoSettings", &menu::gotoSettings)
        .op("gotoCheckpoints", &menu::gotoCheckpoints)
        .loads("menu_jogos")
        .loads("ar-menu")
        .loads("settings")
        .loads("checkpoint_intro");
}

namespace {
// N runs from 0 while games count from 1: N = 0 binds "gotoGame1" and declares "jogo1", and with
// game_count at 8 the last, N = 7, gives "gotoGame8" and "jogo8".
template <int... N> void describe_games(Binder<menu_jogos>& b, std::integer_sequence<int, N...>)
{
    static const std::string names[] = { std::to_string(N + 1)... };
    ((b.op(("gotoGame" + names[N]).c_str(), &menu_jogos::gotoGame<N + 1>).loads(("jogo" + names[N]).c_str())), ...);
}
} // namespace

void menu_jogos::describe(Binder<menu_jogos>& b)
{
    b.field("loading", &menu_jogos::loading).op("back_menu", &menu_jogos::back_menu).loads("menu");
    describe_games(b, std::make_integer_sequence<int, game_count>());
}

void menuAr::describe(Binder<menuAr>& b)
{
    b.field("loading", &menuAr::loading)
        .field("popup", &menuAr::popup)
        .op("gotomenu", &menuAr::gotomenu)
        .op("gotoAR", &menuAr::gotoAR)
        .op("gotoAR1", &menuAr::gotoAR1)
        .op("gotoAR2", &menuAr::gotoAR2)
        .op("gotoAR3", &menuAr::gotoAR3)
        .op("closePopup", &menuAr::closePopup)
        .loads("menu")
        .loads("ar-menu")
        .loads("ar1")
        .loads("ar2")
        .loads("ar3");
}

void menuAr::start() { set_shown(popup, true); }

void menuAr::closePopup() { set_shown(popup, false); }

void GoBackToMenu::describe(Binder<GoBackToMenu>& b)
{
    b.field("loading", &GoBackToMenu::loading).op("GoToMenu", &GoBackToMenu::GoToMenu).loads("checkpoint_menu1");
}

} // namespace tavrosk

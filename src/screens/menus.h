#pragma once

#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"

#include <string>

namespace tavrosk {

// What every menu button does: show the screen's loading overlay, then load the next scene.
class MenuScreen : public Behaviour {
public:
    ObjectRef loading;

protected:
    void open(std::string scene);
};

// The main menu.
class menu : public MenuScreen {
public:
    static constexpr const char* kind = "menu";
    static void describe(Binder<menu>& b);

    ObjectRef btn3;

    void gotoGames() { open("menu_jogos"); }
    void gotoAR() { open("ar-menu"); }
    void gotoSettings() { open("settings"); }
    void gotoCheckpoints() { open("checkpoint_intro"); }
};

// The games menu: game n lives in the scene "jogo" followed by n.
class menu_jogos : public MenuScreen {
public:
    static constexpr const char* kind = "menu_jogos";
    static void describe(Binder<menu_jogos>& b);

    static constexpr int game_count = 8;

    void back_menu() { open("menu"); }
    template <int N> void gotoGame()
    {
        static_assert(N >= 1 && N <= game_count);
        open("jogo" + std::to_string(N));
    }
};

// The camera activities menu; its information popup shows whenever the screen opens.
class menuAr : public MenuScreen {
public:
    static constexpr const char* kind = "menuAr";
    static void describe(Binder<menuAr>& b);

    ObjectRef popup;

    void start() override;
    void gotomenu() { open("menu"); }
    void gotoAR() { open("ar-menu"); }
    void gotoAR1() { open("ar1"); }
    void gotoAR2() { open("ar2"); }
    void gotoAR3() { open("ar3"); }
    void closePopup();
};

// A button behaviour of the first world's stages: back to that world's stage chooser.
class GoBackToMenu : public MenuScreen {
public:
    static constexpr const char* kind = "GoBackToMenu";
    static void describe(Binder<GoBackToMenu>& b);

    void GoToMenu() { open("checkpoint_menu1"); }
};

} // namespace tavrosk

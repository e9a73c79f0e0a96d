#pragma once

#include "games/countdown_game.h"
#include "platform/engine/engine.h"

#include <utility>

namespace tavrosk {

// The pair check over tiles that the scene places: the two tiles of a pair carry the same name.
// The first press takes a tile away, the second either takes its partner too or brings the first
// back. Shared by the pair-matching game and the stand-alone matcher.
template <class Base> class PairMatching : public Base {
public:
    int points = 0;
    ObjectRef lastSelectedObject; // the first tile of the pair being formed

    void start() override
    {
        Base::start();
        points = 0;
    }

    void CheckMatch() { check_match(); }
    void UpdateBoardAfterSuccess()
    {
        activity::hide(lastSelectedObject);
        if (Object* pressed = this->engine().selected())
            pressed->set_shown(false);
        Resetar();
    }
    // Clears the pair and the selection, so that the next press always starts a fresh pair.
    void Resetar()
    {
        lastSelectedObject.reset();
        this->engine().select(nullptr);
    }

protected:
    template <class... Args>
    explicit PairMatching(Args&&... args)
        : Base(std::forward<Args>(args)...)
    {
    }

    template <class B> static void describe_pairs(Binder<B>& b)
    {
        b.field("points", &PairMatching::points)
            .field("lastSelectedObject", &PairMatching::lastSelectedObject)
            .op("UpdateBoardAfterSuccess", &PairMatching::UpdateBoardAfterSuccess)
            .op("Resetar", &PairMatching::Resetar);
    }

    // True when the press completed a pair.
    bool check_match()
    {
        Object* pressed = this->engine().selected();
        if (!pressed)
            return false;
        if (!lastSelectedObject)
            lastSelectedObject = pressed->ref();
        Log& log = this->engine().log();
        activity::hide(lastSelectedObject);
        log.line("Botão selecionado. Selecione outro");
        if (pressed == lastSelectedObject.get())
            return false;
        if (pressed->name() != lastSelectedObject->name()) {
            log.line("Botões diferentes");
            activity::show(lastSelectedObject);
            Resetar();
            return false;
        }
        log.line("Match entre os botões");
        ++points;
        log.line("Pontos = " + std::to_string(points));
        UpdateBoardAfterSuccess();
        return true;
    }
};

// The stand-alone matcher: pairs without screens, countdown or score, found without end.
class teste : public PairMatching<Behaviour> {
public:
    static constexpr const char* kind = "teste";
    static void describe(Binder<teste>& b);
    teste() = default;
};

// The pair-matching game: four screens of tiles, a 30-second countdown each; the third pair of a
// screen scores 10 and opens the way on.
class jogo6 : public PairMatching<CountdownGame> {
public:
    static constexpr const char* kind = "jogo6";
    static constexpr int screen_count = 4;
    static constexpr int pairs_per_screen = 3;
    static void describe(Binder<jogo6>& b);

    jogo6()
        : PairMatching<CountdownGame>('F', 30)
    {
    }

    ObjectRef grp_telas;
    std::vector<ObjectRef> telas;
    ObjectRef frase;

    void intro();
    void CheckMatch();
    void certo() { score_right(); }
    void errado() { score_wrong(); }
    void changeTela();
    void placar_final();
};

} // namespace tavrosk

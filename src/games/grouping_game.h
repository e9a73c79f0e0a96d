#pragma once

#include "games/countdown_game.h"

#include <array>
#include <string>
#include <vector>

namespace tavrosk {

// The timed grouping game: on each of five stages the student moves the items of two origin
// groups into the answer area in the right order against a 15-second countdown. Items are
// controls named by their place in the answer ("1" .. "7").
class jogo4 : public CountdownGame {
public:
    static constexpr const char* kind = "jogo4";
    static constexpr int stage_count = 5;
    static void describe(Binder<jogo4>& b);

    jogo4()
        : CountdownGame('D', 15)
    {
    }

    int fase = 0;
    std::vector<std::string> Resposta { "12345", "12345", "12345", "12345", "1234567" };
    std::string resposta;
    std::string OrdemResposta;
    ObjectRef grp_telas;
    std::array<ObjectRef, stage_count> areadeOrigem; // group A, "Panel1"
    std::array<ObjectRef, stage_count> areadeOrigemB; // group B, "Panel2"
    std::array<ObjectRef, stage_count> areaDestino;
    std::vector<Ref<SoundSource>> audios;
    std::vector<ObjectRef> Errados;
    ObjectRef frase;

    void start() override;

    void intro();
    void playAudio();
    void grupos() { move_item("Panel1", areadeOrigem); }
    void grupos2() { move_item("Panel2", areadeOrigemB); }
    void verificaResposta();
    void certo();
    void errado();
    void changeTela();
    void pegaResp();
    void newStage();
    void placar_final();

private:
    void move_item(const char* panel, const std::array<ObjectRef, stage_count>& origins);
    bool in_stage() const { return fase >= 0 && fase < stage_count; }
};

} // namespace tavrosk

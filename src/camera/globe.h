#pragma once

#include "platform/animation/animator.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"

#include <array>
#include <string>

namespace tavrosk {

// The country globe: the globe turns to one country at a time, the student names the country,
// then its nationality; four seconds after both are right the next country begins. Records
// nothing.
class ar1_script : public Behaviour {
public:
    static constexpr const char* kind = "ar1_script";
    static void describe(Binder<ar1_script>& b);

    static constexpr int country_count = 6;

    ObjectRef loading;
    ObjectRef GRP_group;
    ObjectRef intro_group;
    ObjectRef btn_start;
    ObjectRef mao;
    ObjectRef R2;
    ObjectRef globo; // child i: country i's globe (child 0 its body, 1 and 2 its pin)
    ObjectRef CENAS; // child i: country i's panel (0 country question, 1 nationality, 2 marks)
    ObjectRef fim; // optional: what the finished activity says, shown once the sixth country is done

    Ref<Animator> anim;
    // The names of the right buttons, by country: fixed, not content.
    const std::array<std::string, country_count> Resposta { "brazil", "australia", "vietnam", "germany", "theusa",
        "theuk" };
    const std::array<std::string, country_count> Resposta2 { "brazilian", "australian", "vietnamese", "german",
        "american", "british" };
    std::string respostabtn;
    std::string resposta;
    int fase = 0;

    void start() override;
    void showGRP();
    void rola();
    void ClickResposta();
    void ClickResposta2();
    void back_menu();

    void GlobGirando();
    void TrocaAsPalavras();
    Routine AnimaMao(double waitTime);
    Routine MudaNomes(double waitTime);
    Routine ApareceR2(double waitTime);
    Routine MostraPin(double waitTime);
    Routine WaitAndGo();

private:
    // The pressed button against the expected name; true when right (logged either way).
    bool check(const std::string& expected);
};

} // namespace tavrosk

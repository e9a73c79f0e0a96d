#pragma once

#include "core/functions_class.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

#include <array>
#include <iterator>
#include <vector>

namespace tavrosk {

// The second camera activity's frame: records activity B on each SaveDados.
class ar2_script : public Behaviour {
public:
    static constexpr const char* kind = "ar2_script";
    static void describe(Binder<ar2_script>& b);

    ObjectRef loading;
    Ref<FunctionsClass> Functions;

    void back_menu();
    void SaveDados();
};

// The third camera activity's frame: its clock runs from the scene's start, and leaving
// records activity C once.
class ar3_script : public Behaviour {
public:
    static constexpr const char* kind = "ar3_script";
    static void describe(Binder<ar3_script>& b);

    ObjectRef loading;
    ObjectRef intro_group;
    ObjectRef bg_tela;
    bool GameSaved = false;
    Ref<FunctionsClass> Functions;

    void start() override;
    void showGRP();
    void back_menu();
};

// What the activities know of their lessons (the animals' places, the toys' names), written by
// tools/make-scenes.py from the lessons that build their scenes.
namespace lesson {
#include "camera/lesson_rows.inc"
} // namespace lesson

// Farm or wild: twelve animals one after the other; a right answer plays the animal's sound
// and, two seconds later, shows the next one; after the twelfth, the next stage.
class animal_script : public Behaviour {
public:
    static constexpr const char* kind = "animal_script";
    static void describe(Binder<animal_script>& b);

    static constexpr int animal_count = static_cast<int>(std::size(lesson::animal_lives_on_a_farm));

    ObjectRef GRP_group; // child 0: a right farm answer, child 2: a right wild answer
    ObjectRef animal_hold;
    ObjectRef etapa2;
    int id = 0;
    Ref<SoundSource> certo;
    Ref<SoundSource> errado;
    std::array<Ref<SoundSource>, animal_count> animals;

    void start() override;
    void click_farm() { answer(true); }
    void click_wild() { answer(false); }

    static bool lives_on_a_farm(int animal);

private:
    void show_animal();
    void answer(bool farm);
    Routine advance();
};

// Tap the toys seen through the camera: a tap casts a ray from the scene's main camera; a toy
// hit is replaced by its answer object.
class clickRA : public Behaviour {
public:
    static constexpr const char* kind = "clickRA";
    static void describe(Binder<clickRA>& b);

    static constexpr int toy_count = static_cast<int>(std::size(lesson::toy_names));

    std::vector<ObjectRef> resposta;
    Ref<SoundSource> acerto;

    void frame() override;

    // The entry of resposta a toy's object name shows; -1 for any other name.
    static int toy_index(const std::string& name);
};

} // namespace tavrosk

#pragma once

#include "core/data_model.h"
#include "core/functions_class.h"
#include "platform/animation/animator.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

#include <string>
#include <vector>

namespace tavrosk {

// How the stage choosers differ: one row a world.
struct WorldRow {
    const char* name; // the chooser's class
    const char* scene;
    int world; // from 1
    std::vector<bool DataModel::*> flags; // the progress model's visited flags of its stages
    std::vector<const char*> stages; // the scenes its stage buttons load, one flag each
    const char* departure_sound; // the field of the ship's sound
    bool castles; // world 1: the castles drop on some screen widths
};

// The world chooser: the visited count and one button a world.
class checkpoint_intro : public Behaviour {
public:
    static constexpr const char* kind = "checkpoint_intro";
    static void describe(Binder<checkpoint_intro>& b);

    // Stages visited over all worlds; one value for the whole app, as the choosers raise it.
    static int planetas_visitados;

    ObjectRef planets;
    ObjectRef loading;

    void start() override;
    void Click(int world);
    void gotoMenu();

    // "00" .. "09", then the decimal number.
    static std::string two_digits(int count);
};

// A world's stage chooser: five stage buttons and the ship that departs for them.
class StageChooser : public Behaviour {
public:
    static const std::vector<WorldRow>& rows();
    static void describe(Binder<StageChooser>& b, const WorldRow* row);

    explicit StageChooser(const WorldRow* row)
        : m_row(*row)
    {
    }

    // The visited flags of each world, kept for the whole app beside the progress model.
    static std::vector<std::vector<bool>> visited;

    Ref<FunctionsClass> Functions;
    ObjectRef loading;
    Ref<SoundSource> inicio;
    Ref<SoundSource> departure; // ship_sound, or ship_horn in world 4
    ObjectRef nave;
    Ref<Animator> animaNave;
    ObjectRef castelo01;
    ObjectRef castelo02;

    void start() override;
    void gotoMenu();
    void updateDataModel();
    Routine WaitAndGO(int i);

    const WorldRow& row() const { return m_row; }
    // Where the scene disagrees with the row: a stage of the row that no button of the scene
    // opens.
    void scene_problems(std::vector<std::string>& problems) const;
    // The screen widths on which world 1's castles drop.
    static bool castles_drop(int screen_width);
    static constexpr float castle_drop = 220;

private:
    void press(int stage);
    std::vector<bool>& flags();
    void log(const std::string& line);

    const WorldRow& m_row;
};

} // namespace tavrosk

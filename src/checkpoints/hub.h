#pragma once

#include "core/data_model.h"
#include "core/functions_class.h"
#include "platform/animation/animator.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

#include <array>
#include <string>

namespace tavrosk {

// How the four stage choosers differ: one row a world.
struct WorldRow {
    const char* name; // the chooser's class
    const char* scene;
    int world; // 1 to 4
    std::array<bool DataModel::*, 5> flags; // the progress model's visited flags of its stages
    std::array<const char*, 5> stages; // the scenes its stage buttons load
    const char* departure_sound; // the field of the ship's sound
    const char* visited_line; // what the first stage button logs before the count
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
    template <int World> void Click();
    void gotoMenu();

    // "00" .. "09", then the decimal number.
    static std::string two_digits(int count);
};

// A world's stage chooser: five stage buttons and the ship that departs for them.
class StageChooser : public Behaviour {
public:
    static const std::array<WorldRow, 4>& rows();
    static void describe(Binder<StageChooser>& b, const WorldRow* row);

    explicit StageChooser(const WorldRow* row)
        : m_row(*row)
    {
    }

    // The visited flags of each world, kept for the whole app beside the progress model.
    static std::array<std::array<bool, 5>, 4> visited;

    Ref<FunctionsClass> Functions;
    ObjectRef loading;
    Ref<SoundSource> inicio;
    Ref<SoundSource> departure; // ship_sound, or ship_horn in world 4
    ObjectRef nave;
    Ref<Animator> animaNave;
    ObjectRef castelo01;
    ObjectRef castelo02;

    void start() override;
    template <int Stage> void Click() { press(Stage); }
    void gotoMenu();
    void updateDataModel();
    Routine WaitAndGO(int i);

    const WorldRow& row() const { return m_row; }
    // The screen widths on which world 1's castles drop.
    static bool castles_drop(int screen_width);
    static constexpr float castle_drop = 220;

private:
    void press(int stage);
    std::array<bool, 5>& flags() { return visited[static_cast<std::size_t>(m_row.world - 1)]; }
    void log(const std::string& line);

    const WorldRow& m_row;
};

} // namespace tavrosk

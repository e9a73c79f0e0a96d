#include "screens/back_key.h"

#include "platform/engine/engine.h"

namespace tavrosk {

namespace {
struct BackRow {
    int first;
    int last;
    const char* scene;
};
// Positions as in content/build-list.txt, whose order keeps these rows true.
constexpr BackRow back_table[] = {
    { 4, 11, "menu_jogos" }, // the eight games
    { 12, 12, "menu" }, // games menu
    { 13, 15, "ar-menu" }, // camera activities
    { 16, 16, "menu" }, // camera activities menu
    { 17, 22, "checkpoint_intro" }, // stage choosers, world 1 stages 1 and 2
    { 23, 23, "menu" }, // world chooser
    { 26, 44, "checkpoint_intro" }, // the other stages
    { 45, 45, "ar-menu" }, // the colour board, a camera activity's second stage
};
} // namespace

BackStep back_step(int sceneIndex)
{
    for (const auto& row : back_table)
        if (sceneIndex >= row.first && sceneIndex <= row.last)
            return { row.scene, -1 };
    return { {}, sceneIndex >= 1 ? sceneIndex - 1 : -1 };
}

void SceneControl::describe(Binder<SceneControl>& b)
{
    b.field("sceneIndex", &SceneControl::sceneIndex)
        .loads("menu_jogos")
        .loads("menu")
        .loads("ar-menu")
        .loads("checkpoint_intro");
}

void SceneControl::start() { sceneIndex = engine().scene_index(); }

void SceneControl::frame()
{
    if (!engine().input().back_down())
        return;
    BackStep step = back_step(sceneIndex);
    if (!step.scene.empty())
        engine().load_scene(step.scene);
    else if (!step.none())
        engine().load_scene(step.position);
}

} // namespace tavrosk

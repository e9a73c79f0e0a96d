#include "screens/back_key.h"

#include "platform/engine/engine.h"

namespace tavrosk {

BackStep back_step(const Engine& engine, int sceneIndex)
{
    // The build list's own note says where a scene goes back to; without one, to the scene before.
    if (std::string scene = engine.build_note(sceneIndex, "back"); !scene.empty())
        return { scene, -1 };
    return { {}, sceneIndex >= 1 ? sceneIndex - 1 : -1 };
}

void SceneControl::describe(Binder<SceneControl>& b) { b.field("sceneIndex", &SceneControl::sceneIndex); }

void SceneControl::start() { sceneIndex = engine().scene_index(); }

void SceneControl::frame()
{
    if (!engine().input().back_down())
        return;
    BackStep step = back_step(engine(), sceneIndex);
    if (!step.scene.empty())
        engine().load_scene(step.scene);
    else if (!step.none())
        engine().load_scene(step.position);
}

} // namespace tavrosk

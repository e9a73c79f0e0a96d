#pragma once

#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"

#include <string>

namespace tavrosk {

class Engine;

// Where the back key leads from a build position: a scene by name, or the scene at a position.
struct BackStep {
    std::string scene; // empty: the scene at `position`
    int position = -1; // -1 with no scene: nothing to load
    bool none() const { return scene.empty() && position < 0; }
};

// Where the back key leads from a position of the build list: the scene its "back=" note names
// (games to the games menu, camera activities to their menu, the checkpoint screens to the world
// chooser, the three menus to the main menu), else the scene just before it (none before the
// first).
BackStep back_step(const Engine& engine, int sceneIndex);

// The phone's back key, placed in the scenes that react to it.
class SceneControl : public Behaviour {
public:
    static constexpr const char* kind = "SceneControl";
    static void describe(Binder<SceneControl>& b);

    int sceneIndex = 0;

    void start() override;
    void frame() override;
};

} // namespace tavrosk

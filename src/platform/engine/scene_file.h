#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tavrosk {

class Engine;
class Scene;

// Reads scene files (content/scenes/NAME.json). Every problem is reported with the scene, the
// object path and the field or binding it concerns.
class SceneFile {
public:
    // Builds the scene, not yet activated; null with errors filled when the file is not sound.
    // With keep_broken, what could be built comes back even with errors, so the content check
    // can look further into it; such a scene is never played.
    static std::unique_ptr<Scene> load(Engine& engine, const std::string& name, int build_index,
        std::vector<std::string>& errors, bool keep_broken = false);
    static std::string path_of(const Engine& engine, const std::string& name);
    // The scene's file in the content.
    static std::string file_of(const std::string& name);

    // Bounds far above any real scene (a handful of object levels, a dozen of JSON): whatever
    // walks the tree or copies a value may then recurse without the content deciding how deep.
    // Deeper files are named as errors.
    static constexpr int max_object_depth = 64;
    static constexpr std::size_t max_json_depth = 256;
};

} // namespace tavrosk

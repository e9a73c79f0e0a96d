#pragma once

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
    static std::unique_ptr<Scene> load(
        Engine& engine, const std::string& name, int build_index, std::vector<std::string>& errors);
    static std::string path_of(const Engine& engine, const std::string& name);
    // The scene's file in the content.
    static std::string file_of(const std::string& name);
};

} // namespace tavrosk

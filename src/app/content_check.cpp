#include "app/content_check.h"

#include "platform/engine/engine.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/engine/scene_file.h"

#include <set>

namespace tavrosk {

int check_content(Engine& engine, std::ostream& out)
{
    std::vector<std::string> errors;
    const auto& scenes = engine.build_list();
    std::set<std::string> seen;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (!seen.insert(scenes[i]).second)
            errors.push_back("build list: scene \"" + scenes[i] + "\" is listed twice");
        SceneFile::load(engine, scenes[i], static_cast<int>(i), errors);
    }
    for (const auto& info : engine.registry().classes())
        for (const auto& name : info->loads)
            if (engine.build_index_of(name) < 0)
                errors.push_back(
                    "behaviour " + info->name + " loads scene \"" + name + "\", which the build list lacks");
    for (const auto& e : errors)
        out << e << "\n";
    if (errors.empty())
        out << "content ok: " << scenes.size() << " scenes, " << engine.registry().classes().size()
            << " behaviour classes\n";
    return static_cast<int>(errors.size());
}

} // namespace tavrosk

#pragma once

#include "platform/engine/engine.h"
#include "support/temp_content.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrosk::test {

// An engine on the scenes given (written into dir, the build list in their order), with the
// first one loaded; null, with error, when they do not load.
inline std::unique_ptr<Engine> engine_on(const Registry& registry, const TempDir& dir,
    const std::vector<std::pair<std::string, std::string>>& scenes, std::string& error)
{
    write_content(dir, scenes);
    EngineConfig config;
    config.content_dir = dir.path();
    config.data_dir = dir.file("data");
    auto engine = std::make_unique<Engine>(registry, config);
    if (!engine->load_build_list(error) || !engine->load_now(scenes.front().first, error))
        return nullptr;
    return engine;
}

} // namespace tavrosk::test

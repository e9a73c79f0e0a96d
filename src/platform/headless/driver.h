#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrosk {

class Engine;

// What the driver reads of the app's own progress model.
struct ModelAccess {
    std::function<std::optional<nlohmann::json>(std::string_view field)> value;
    std::function<nlohmann::json()> dump;
};

// Runs a test script against the engine, one command a line, on a frame clock that advances dt
// seconds a frame. Exit codes: 0 ran and every expectation held, 1 an expectation failed, 2 the
// script could not be read or a line does not parse.
class ScriptDriver {
public:
    ScriptDriver(Engine& engine, ModelAccess model, double dt);
    int run_file(const std::string& path);
    int run_text(const std::string& text, const std::string& source_name = "script");

private:
    struct Line;
    int run_line(const Line& line);
    Engine& m_engine;
    ModelAccess m_model;
    double m_dt;
};

} // namespace tavrosk

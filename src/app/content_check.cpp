#include "app/content_check.h"

#include "platform/engine/engine.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/engine/scene_file.h"

#include <set>

namespace tavrosk {

namespace {

// Calls visit(object, behaviour, field) for every field of every behaviour in the scene.
template <class Visit> void each_field(const Scene& scene, Visit visit)
{
    scene.walk([&](Object& o) {
        for (const auto& c : o.components())
            if (const auto* b = dynamic_cast<const Behaviour*>(c.get()))
                for (const FieldInfo& f : b->class_info().fields)
                    visit(o, *b, f);
        return true;
    });
}

std::string where(const Scene& scene, const Object& o, const Behaviour& b, const FieldInfo& f)
{
    return "scene \"" + scene.name() + "\", object \"" + o.path() + "\": " + b.class_name() + "." + f.name;
}

// Names every field a behaviour needs that the scene left unbound: a game played with one would
// silently skip its steps, so the check finds it before a student does.
void check_required_fields(const Scene& scene, std::vector<std::string>& errors)
{
    each_field(scene, [&](const Object& o, const Behaviour& b, const FieldInfo& f) {
        if (!f.required)
            return;
        nlohmann::json v = f.get(b);
        std::string problem;
        if (v.is_null()) {
            problem = "is not bound";
        } else if (v.is_array()) {
            if (v.size() < f.min_entries)
                problem = "needs " + std::to_string(f.min_entries) + " entries, has " + std::to_string(v.size());
            for (std::size_t i = 0; i < v.size() && problem.empty(); ++i)
                if (v[i].is_null())
                    problem = "entry " + std::to_string(i) + " is not bound";
        }
        if (!problem.empty())
            errors.push_back(where(scene, o, b, f) + " (" + f.type + ") " + problem);
    });
}

// Names every field that names a scene the build list lacks: its load would fail at play time.
void check_scene_names(const Engine& engine, const Scene& scene, std::vector<std::string>& errors)
{
    each_field(scene, [&](const Object& o, const Behaviour& b, const FieldInfo& f) {
        if (f.type != FieldCodec<SceneName>::type_name)
            return;
        std::string name = f.get(b).get<std::string>();
        if (engine.build_index_of(name) < 0)
            errors.push_back(where(scene, o, b, f) + " names scene \"" + name + "\", which the build list lacks");
    });
}

} // namespace

int check_content(Engine& engine, std::ostream& out)
{
    std::vector<std::string> errors;
    const auto& scenes = engine.build_list();
    std::set<std::string> seen;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (!seen.insert(scenes[i]).second)
            errors.push_back("build list: scene \"" + scenes[i] + "\" is listed twice");
        if (auto scene = SceneFile::load(engine, scenes[i], static_cast<int>(i), errors)) {
            check_required_fields(*scene, errors);
            check_scene_names(engine, *scene, errors);
        }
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

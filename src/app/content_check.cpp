#include "app/content_check.h"

#include "platform/engine/engine.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/engine/scene_file.h"
#include "platform/io/media_decode.h"
#include "platform/ui/widgets.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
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

// Names what a behaviour's own checks find wrong with its scene: a family member's row that the
// scene was not built for (marks under the wrong screen, a stage button too few) plays wrongly
// though every field is bound.
void check_scene_fit(const Scene& scene, std::vector<std::string>& errors)
{
    scene.walk([&](Object& o) {
        for (const auto& c : o.components())
            if (const auto* b = dynamic_cast<const Behaviour*>(c.get())) {
                std::vector<std::string> problems;
                for (const auto& check : b->class_info().scene_checks)
                    check(*b, problems);
                for (const auto& problem : problems)
                    errors.push_back("scene \"" + scene.name() + "\", object \"" + o.path() + "\": " + b->class_name()
                        + ": " + problem);
            }
        return true;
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

// Opens every picture and sound the scenes name and names each one that does not decode: a scene
// load only sees that the file is there, and a file that is no picture draws as nothing. Each
// file is decoded once, however many objects use it.
class AssetCheck {
public:
    explicit AssetCheck(Engine& engine)
        : m_engine(engine)
    {
    }

    void check(const Scene& scene, std::vector<std::string>& errors)
    {
        scene.walk([&](Object& o) {
            auto report = [&](const std::string& where, const std::string& problem) {
                errors.push_back("scene \"" + scene.name() + "\", object \"" + o.path() + "\": " + where + problem);
            };
            // The scene load has named missing files of pictures and sound sources already.
            if (const auto* p = o.get<Picture>(); p && !p->sprite.empty())
                if (std::string problem = decode(p->sprite, Kind::Picture, false); !problem.empty())
                    report("picture: ", problem);
            if (const auto* s = o.get<SoundSource>(); s && !s->clip.empty())
                if (std::string problem = decode(s->clip, Kind::Sound, false); !problem.empty())
                    report("sound: ", problem);
            // Behaviours hold asset paths in text fields (an item's clip, say): a text that names
            // a PNG or an Ogg file is one.
            for (const auto& c : o.components()) {
                const auto* b = dynamic_cast<const Behaviour*>(c.get());
                if (!b)
                    continue;
                for (const FieldInfo& f : b->class_info().fields) {
                    nlohmann::json v = f.get(*b);
                    std::vector<std::string> texts;
                    if (v.is_string())
                        texts.push_back(v.get<std::string>());
                    for (const auto& entry : v.is_array() ? v : nlohmann::json::array())
                        if (entry.is_string())
                            texts.push_back(entry.get<std::string>());
                    for (const auto& text : texts)
                        if (auto kind = kind_of(text))
                            if (std::string problem = decode(text, *kind, true); !problem.empty())
                                report(b->class_name() + "." + f.name + ": ", problem);
                }
            }
            return true;
        });
    }

private:
    enum class Kind { Picture, Sound };

    static std::optional<Kind> kind_of(const std::string& text)
    {
        auto ends = [&](std::string_view suffix) {
            return text.size() > suffix.size()
                && std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
        };
        if (ends(".png"))
            return Kind::Picture;
        if (ends(".ogg"))
            return Kind::Sound;
        return std::nullopt;
    }

    // What is wrong with the asset at this content path, empty when it decodes whole. The
    // content's pictures are PNG files and its sounds Ogg Vorbis, whatever their names say.
    std::string decode(const std::string& asset, Kind kind, bool name_missing)
    {
        std::string path = m_engine.content_path(asset);
        if (::access(path.c_str(), R_OK) != 0)
            return name_missing ? "no file \"" + asset + "\" in the content folder" : std::string();
        auto [known, fresh] = m_decoded.try_emplace({ kind, path });
        if (fresh)
            known->second
                = kind == Kind::Picture ? media_decode::png_problem(path) : media_decode::ogg_vorbis_problem(path);
        return known->second.empty() ? std::string() : "\"" + asset + "\" " + known->second;
    }

    Engine& m_engine;
    std::map<std::pair<Kind, std::string>, std::string> m_decoded;
};

} // namespace

int check_content(Engine& engine, std::ostream& out)
{
    std::vector<std::string> errors;
    const auto& scenes = engine.build_list();
    std::set<std::string> seen;
    AssetCheck assets(engine);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (!seen.insert(scenes[i]).second)
            errors.push_back("build list: scene \"" + scenes[i] + "\" is listed twice");
        // A scene with errors is still looked into for its assets and the scenes it names; its
        // unbound fields would only repeat the binding errors already named.
        std::size_t before = errors.size();
        auto scene = SceneFile::load(engine, scenes[i], static_cast<int>(i), errors, true);
        if (scene && errors.size() == before)
            check_required_fields(*scene, errors);
        if (scene && errors.size() == before)
            check_scene_fit(*scene, errors);
        if (scene) {
            check_scene_names(engine, *scene, errors);
            assets.check(*scene, errors);
        }
    }
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (std::string back = engine.build_note(static_cast<int>(i), "back");
            !back.empty() && engine.build_index_of(back) < 0)
            errors.push_back("build list: the back key of scene \"" + scenes[i] + "\" leads to \"" + back
                + "\", which the build list lacks");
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

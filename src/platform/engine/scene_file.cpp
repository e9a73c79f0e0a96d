/*
 * Turns a JSON scene file into a Scene and its tree of objects, in two passes. Loader::build walks
 * the "objects" list, lays each object's JSON over the prefab file it names, creates the object
 * with its components and notes it in pending. Loader::bind then goes through pending and sets
 * behaviour fields, event bindings and animator states, whose paths may lead anywhere in the tree
 * and so need the whole tree built. Problems gather as text in one errors list while the walk goes
 * on, and SceneFile::load decides at the end whether the scene is handed out.
 */
#include "platform/engine/scene_file.h"

#include "platform/animation/animator.h"
#include "platform/io/content_source.h"
#include "platform/behaviours/behaviour.h"
#include "platform/engine/engine.h"
#include "platform/behaviours/registry.h"
#include "platform/engine/builtin_components.h"
#include "platform/io/json_reply.h"
#include "platform/scene/picking.h"
#include "platform/scene/scene.h"
#include "platform/ui/widgets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>

namespace tavrosk {

using nlohmann::json;

namespace {

// Resolves paths of a scene file: "A/B/C" from a root, or relative to the object where the
// reference stands ("." itself, "./child", "../sibling").
class TreeResolver final : public PathResolver {
public:
    using BindingReader = std::function<void(const json&, std::vector<Binding>&)>;
    // Keeps a reference to the scene and a bare pointer to the object, so a resolver is meant to
    // be a short-lived local of the code that reads one object. Without a binding reader,
    // read_bindings falls back to the base class.
    TreeResolver(const Scene& scene, Object* here, BindingReader bindings = {})
        : m_scene(scene)
        , m_here(here)
        , m_bindings(std::move(bindings))
    {
    }
    // The reader records its own problems, naming the field.
    std::string read_bindings(const json& list, std::vector<Binding>& out) override
    {
        if (!m_bindings)
            return PathResolver::read_bindings(list, out);
        // The empty result means "no problem" to the caller even when an entry was bad; a text
        // returned here would put the same mistake in the list twice.
        m_bindings(list, out);
        return {};
    }
    // Returns null and fills error when a step leads nowhere; error is left alone on success,
    // which callers use to tell a failed lookup from a value that was no path at all.
    Object* resolve(std::string_view path, std::string& error) override
    {
        Object* o = nullptr;
        if (path == "." || path.starts_with("./") || path.starts_with("../")) {
            o = m_here;
            std::string_view rest = path;
            // Takes one part per turn and stops at the first null. From object X/A, "../B/C" steps
            // to X, then to X/B, then to X/B/C.
            while (o && !rest.empty()) {
                std::size_t slash = rest.find('/');
                std::string_view part = rest.substr(0, slash);
                rest = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash + 1);
                // Empty parts count as ".", so "./B//C" and "./B/C/" both end at C.
                if (part == "." || part.empty())
                    continue;
                o = part == ".." ? o->parent() : o->find_child(part);
            }
        } else {
            o = m_scene.find_path(path);
        }
        if (!o)
            error = "no object at path \"" + std::string(path) + "\"";
        return o;
    }

private:
    const Scene& m_scene;
    Object* m_here;
    BindingReader m_bindings;
};

// A scene or prefab file as read: its value, or what is wrong with it and, for text nested too
// deep, the path of the objects open where it passes the bound.
struct ParsedFile {
    json value;
    bool unreadable = false;
    bool too_deep = false;
    // Empty exactly when value holds the parsed text. Callers test this and not the two flags,
    // because text that is not valid JSON sets neither of them.
    std::string problem;
    std::string object;
};

// The names of the scene objects open at the point where the text passes the depth bound,
// "A/B/C". The text is read again with a parser that reports its nesting, which only this error
// path pays for. In a scene file, objects stand in "objects" and "children" lists; a prefab file
// is one object itself.
std::string objects_open_at_the_bound(std::string_view text, bool top_is_object)
{
    // One list or object that the parser has entered and not yet left. The vector of these mirrors
    // the nesting, with the innermost at the back; key is the last key read at that level, so it
    // tells what a value or list that starts now belongs to.
    struct Level {
        bool is_object = false;
        bool scene_object = false; // an object of the tree, whose "name" counts
        bool object_list = false; // an "objects" or "children" list
        std::string key;
        std::string name;
    };
    // Thrown out of the parser callback to end the parse at once, leaving the open levels as they
    // stood at the bound.
    struct PastTheBound { };
    std::vector<Level> open;
    auto follow = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start: {
            // Tested before the push, so max_json_depth levels may be open together and the next
            // one throws.
            if (open.size() >= SceneFile::max_json_depth)
                throw PastTheBound {};
            Level level;
            const Level* up = open.empty() ? nullptr : &open.back();
            level.is_object = event == json::parse_event_t::object_start;
            // Only direct members of an object list are scene objects. In a prefab file the
            // outermost object has no level above it and takes top_is_object instead.
            if (level.is_object)
                level.scene_object = up ? up->object_list : top_is_object;
            else if (up && up->is_object)
                level.object_list = up->scene_object ? up->key == "children" : open.size() == 1 && up->key == "objects";
            open.push_back(std::move(level));
            break;
        }
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            open.pop_back();
            break;
        case json::parse_event_t::key:
            open.back().key = parsed.get<std::string>();
            break;
        case json::parse_event_t::value:
            if (!open.empty() && open.back().scene_object && open.back().key == "name" && parsed.is_string())
                open.back().name = parsed.get<std::string>();
            break;
        }
        return true;
    };
    try {
        // With exceptions off, a syntax error met before the bound ends the parse quietly, and the
        // path is made from whatever is still open. The built value is thrown away.
        [[maybe_unused]] json partial = json::parse(text, follow, false);
    } catch (const PastTheBound&) {
    }
    std::string path;
    // Lists and plain blocks have no name and drop out of the path. So does an object whose "name"
    // is written after the part that nests too deep, since the parser has not reached it yet.
    for (const auto& level : open)
        if (!level.name.empty())
            path += (path.empty() ? "" : "/") + level.name;
    return path;
}

// nlohmann's parser keeps its own stack, but copying or walking the value it builds recurses once
// a level, so text nested deeper than any real file is refused before anything is built.
ParsedFile parse_file(const ContentSource& content, const std::string& relative, bool top_is_object)
{
    ParsedFile parsed;
    auto bytes = content.read(relative);
    if (!bytes) {
        parsed.unreadable = true;
        parsed.problem = "cannot read it";
        return parsed;
    }
    // A view into bytes, which stays alive to the end of the function; both the depth check and
    // the parser read from it without a copy.
    std::string_view text(*bytes);
    if (json_reply::too_deep(text, SceneFile::max_json_depth)) {
        parsed.too_deep = true;
        parsed.problem = "the file nests deeper than " + std::to_string(SceneFile::max_json_depth)
            + " levels of lists and objects";
        parsed.object = objects_open_at_the_bound(text, top_is_object);
        return parsed;
    }
    try {
        parsed.value = json::parse(text);
    } catch (const json::exception& e) {
        parsed.problem = std::string("is not valid JSON: ") + e.what();
    }
    return parsed;
}

// The state of one load. It owns the expanded prefabs and the list of objects that wait for the
// second pass, and borrows the engine, the scene and the caller's error list. The JSON document
// has to outlive it, because pending points into it.
struct Loader {
    Engine& engine;
    Scene& scene;
    std::vector<std::string>& errors;

    struct Pending {
        Object* object;
        const json* spec;
    };
    // In the order of creation, a parent before its children. build() fills it and load() empties
    // nothing: it only walks it once every object exists.
    std::vector<Pending> pending;

    void error(const Object* o, const std::string& what) { error_at(o ? o->path() : std::string(), what); }

    // Takes the path as text for objects that were refused before they were created. With an empty
    // path the message names the scene alone, as for a problem with a root object: scene "main":
    // what; otherwise scene "main", object "A/B": what.
    void error_at(const std::string& object_path, const std::string& what)
    {
        errors.push_back("scene \"" + scene.name() + "\""
            + (object_path.empty() ? std::string() : ", object \"" + object_path + "\"") + ": " + what);
    }

    // Reads a list of min to max numbers. It writes as it goes, so out may be half filled when it
    // returns false; the caller passes a scratch array and not the real target.
    static bool number_list(const json& v, std::size_t min, float* out, std::size_t max)
    {
        if (!v.is_array() || v.size() < min || v.size() > max)
            return false;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_number())
                return false;
            out[i] = v[i].get<float>();
        }
        return true;
    }

    bool vec2(const Object* o, const json& spec, const char* key, Vec2& out)
    {
        // A missing key is no error: out keeps the default it came with. The other readers below
        // follow the same rule.
        if (!spec.contains(key))
            return true;
        // The scratch copy keeps out whole on failure: for [5, "x"] the 5 lands in v and out does
        // not change.
        float v[2] = { out.x, out.y };
        if (!number_list(spec[key], 2, v, 2)) {
            error(o, std::string("\"") + key + "\" expects [x, y]");
            return false;
        }
        out = { v[0], v[1] };
        return true;
    }

    bool vec3(const Object* o, const json& spec, const char* key, Vec3& out)
    {
        if (!spec.contains(key))
            return true;
        std::string problem = KeyCodec<Vec3>::read(out, spec[key], key);
        if (!problem.empty())
            error(o, problem);
        return problem.empty();
    }

    // Lets callers write the known keys in braces; the vector overload, which does the work, also
    // serves lists put together at run time.
    void check_keys(const Object* o, const json& spec, const char* what, std::initializer_list<const char*> known)
    {
        check_keys(o, spec, what, std::vector<std::string>(known.begin(), known.end()));
    }

    // Reports each key that is not known, which catches misspelt ones. It only reports: callers
    // carry on afterwards, and those that go on to read from the block must test for an object
    // themselves.
    void check_keys(const Object* o, const json& spec, const char* what, const std::vector<std::string>& known)
    {
        if (!spec.is_object()) {
            error(o, std::string(what) + " must be an object");
            return;
        }
        for (auto it = spec.begin(); it != spec.end(); ++it) {
            bool ok = false;
            for (const std::string& k : known)
                ok = ok || it.key() == k;
            if (!ok)
                error(o, std::string(what) + ": unknown key \"" + it.key() + "\"");
        }
    }

    // On a type mismatch the conversion throws before the assignment, so out keeps its earlier
    // value and loading continues with that default after the error is recorded.
    template <class T> bool get(const Object* o, const json& spec, const char* key, T& out)
    {
        if (!spec.contains(key))
            return true;
        try {
            out = spec[key].get<T>();
            return true;
        } catch (const json::exception&) {
            error(o, std::string("\"") + key + "\" has the wrong type");
            return false;
        }
    }

    // Each value sits in its own allocation, so its address stays the same when the vector grows.
    // Holding the json values directly would leave earlier pointers dangling after a reallocation.
    std::vector<std::unique_ptr<json>> prefabs; // kept alive: pending entries point into them
    // The prefab files the object being built stands in, outermost first: a file met again
    // includes itself.
    std::vector<std::string> prefab_chain;

    // An object may start from a prefab file (content-relative path); its own keys override.
    // file: the prefab's path, the same for every spelling of it, or empty without one.
    const json* expand(const json& spec, Object* parent, std::string& file)
    {
        // A spec without a prefab, or one that is no object at all, goes back as it is; build()
        // checks the shape of either result in one place. The pointer returned leads into the
        // scene document, into an earlier prefab or into prefabs.
        if (!spec.is_object() || !spec.contains("prefab"))
            return &spec;
        if (!spec["prefab"].is_string()) {
            // Errors here name the parent, since the object itself does not exist yet; for a root
            // the parent is null and only the scene is named.
            error(parent, "\"prefab\" expects a file path");
            return nullptr;
        }
        std::string written = spec["prefab"].get<std::string>();
        ParsedFile parsed = parse_file(engine.content(), written, true);
        if (!parsed.problem.empty()) {
            error(parent,
                "prefab \"" + written + "\": " + parsed.problem
                    + (parsed.object.empty() ? std::string() : " (at object \"" + parsed.object + "\")"));
            return nullptr;
        }
        json& base = parsed.value;
        if (!base.is_object()) {
            error(parent, "prefab \"" + written + "\" must hold one object");
            return nullptr;
        }
        // Keys are replaced whole and not merged. If the prefab has "rect" with "pos" and "size"
        // and the object writes "rect" with "pos" alone, the prefab's "size" is gone. In the same
        // way an object's "children" list replaces the prefab's list. A "prefab" key at the top of
        // the prefab file itself is not followed; it stays in the value and build() reports it as
        // an unknown key.
        for (auto it = spec.begin(); it != spec.end(); ++it)
            if (it.key() != "prefab")
                base[it.key()] = it.value();
        // Normalised as text, without looking at the disk, so that "ui/../prefabs/a.json" and
        // "prefabs/a.json" compare equal in prefab_chain.
        file = std::filesystem::path(written).lexically_normal().generic_string();
        prefabs.push_back(std::make_unique<json>(std::move(base)));
        return prefabs.back().get();
    }

    // Depth-first, bounded: at most max_object_depth calls deep, whatever the file holds.
    void build(const json& raw, Object* parent, int depth = 1)
    {
        std::string prefab;
        const json* expanded = expand(raw, parent, prefab);
        if (!expanded)
            return;
        const json& spec = *expanded;
        if (!spec.is_object()) {
            error(parent, "an object must be a JSON object");
            return;
        }
        // Checked after the expansion, so the name may come from the prefab file when the object
        // does not give one.
        if (!spec.contains("name") || !spec["name"].is_string()) {
            error(parent, "an object without a \"name\"");
            return;
        }
        std::string name = spec["name"].get<std::string>();
        if (!prefab.empty()) {
            // Must come before the object is created and its children are walked, as this is what
            // ends the recursion of a prefab that contains itself. The message starts at the first
            // meeting: with a chain of X, A, B and A met again it reads "A -> B -> A" and leaves X
            // out.
            auto again = std::find(prefab_chain.begin(), prefab_chain.end(), prefab);
            if (again != prefab_chain.end()) {
                std::string chain;
                for (auto it = again; it != prefab_chain.end(); ++it)
                    chain += *it + " -> ";
                error_at((parent ? parent->path() + "/" : std::string()) + name,
                    "prefab \"" + prefab + "\" includes itself (" + chain + prefab + ")");
                return;
            }
        }
        Object& o = parent ? parent->add_child(name) : scene.add_root(name);
        check_keys(&o, spec, "object",
            { "name", "tag", "shown", "position", "rotation", "scale", "rect", "label", "button", "input", "dropdown",
                "scroll", "picture", "raw_image", "sound", "animator", "canvas", "canvas_group", "aspect", "row",
                "camera", "collider", "behaviours", "children", "note" });
        std::string tag;
        get(&o, spec, "tag", tag);
        o.set_tag(tag);
        bool shown = true;
        get(&o, spec, "shown", shown);
        o.set_shown(shown);
        // Scale starts at one on each axis, so an object without a "scale" key keeps its size;
        // position and rotation start at zero.
        Vec3 p {}, r {}, s { 1, 1, 1 };
        vec3(&o, spec, "position", p);
        vec3(&o, spec, "rotation", r);
        vec3(&o, spec, "scale", s);
        o.set_local_rotation(r);
        o.set_local_scale(s);
        if (spec.contains("rect")) {
            const json& rs = spec["rect"];
            check_keys(&o, rs, "rect", { "anchor_min", "anchor_max", "pivot", "pos", "size", "fill" });
            RectLayout rect;
            bool fill = false;
            if (rs.is_object())
                get(&o, rs, "fill", fill);
            // "fill" goes first so that anchors written out in the block win over it: "fill": true
            // with "anchor_max": [1, 0.5] gives anchors (0, 0) and (1, 0.5).
            if (fill) {
                rect.anchor_min = { 0, 0 };
                rect.anchor_max = { 1, 1 };
            }
            if (rs.is_object()) {
                vec2(&o, rs, "anchor_min", rect.anchor_min);
                vec2(&o, rs, "anchor_max", rect.anchor_max);
                vec2(&o, rs, "pivot", rect.pivot);
                vec2(&o, rs, "pos", rect.anchored_position);
                vec2(&o, rs, "size", rect.size);
            }
            o.set_rect(rect);
            // With a rect, x and y come from "pos" and only z from "position": "position" [5, 6,
            // 7] with "pos" [10, 20] gives (10, 20, 7). The anchored position is written once more
            // after the call, so that the rect ends up with the file's value whatever
            // set_local_position does to it.
            o.set_local_position({ rect.anchored_position.x, rect.anchored_position.y, p.z });
            o.rect().anchored_position = rect.anchored_position;
        } else {
            o.set_local_position(p);
        }
        components(o, spec);
        // Noted before the children are built, which keeps parents ahead of children in the second
        // pass. spec refers to JSON that does not move or change until the load ends.
        pending.push_back({ &o, &spec });
        if (spec.contains("children")) {
            if (!spec["children"].is_array()) {
                error(&o, "\"children\" must be a list");
            } else if (depth >= SceneFile::max_object_depth && !spec["children"].empty()) {
                error(&o, "objects nest deeper than " + std::to_string(SceneFile::max_object_depth) + " levels");
            } else {
                // The file is on the chain only while its children are built. Siblings may
                // therefore start from the same prefab; only an object inside that prefab's own
                // tree is refused.
                if (!prefab.empty())
                    prefab_chain.push_back(prefab);
                for (const auto& c : spec["children"])
                    build(c, &o, depth + 1);
                if (!prefab.empty())
                    prefab_chain.pop_back();
            }
        }
    }

    // Attaches what the object's JSON asks for, still in the first pass and before its children
    // are built. The resolver used here can reach only objects created so far, so a reference that
    // may point forward has to wait for bind().
    void components(Object& o, const json& spec)
    {
        TreeResolver resolver(scene, &o);
        // Goes by the order of the builtin classes and not by the order of keys in the file, so
        // components are attached in the same order however the JSON is arranged.
        for (const auto& info : builtin_components().classes()) {
            if (!spec.contains(info->name))
                continue;
            const json& block = spec[info->name];
            // The later_keys are accepted here without being read, or keys left for the second
            // pass would be reported as unknown.
            std::vector<std::string> known = info->later_keys;
            for (const FieldInfo& f : info->fields)
                known.push_back(f.name);
            check_keys(&o, block, info->name.c_str(), known);
            // Attached before the block's shape is tested: a block that is no object has been
            // reported by check_keys, and the object still gets the component with its defaults.
            Component& component = info->attach(o);
            if (!block.is_object())
                continue;
            for (const FieldInfo& f : info->fields)
                if (block.contains(f.name))
                    if (std::string problem = f.set(component, block[f.name], resolver); !problem.empty())
                        error(&o, problem);
            for (const FieldInfo& f : info->fields) {
                if (!f.content_file)
                    continue;
                // Read back from the component after all fields are set, so a default file name is
                // checked as well as one from the scene file. An empty name means no file and
                // passes.
                const std::string file = f.get(component).get<std::string>();
                if (!file.empty() && !engine.content().has(file))
                    error(&o, info->name + ": no file \"" + file + "\" in the content folder");
            }
        }
        if (spec.contains("behaviours")) {
            if (!spec["behaviours"].is_array()) {
                error(&o, "\"behaviours\" must be a list");
                return;
            }
            for (const auto& b : spec["behaviours"]) {
                // These tests decide which entries become components. bind() repeats them to match
                // entries with components, so a change here needs the same change there.
                if (!b.is_object() || !b.contains("class") || !b["class"].is_string()) {
                    error(&o, "a behaviour needs a \"class\"");
                    continue;
                }
                check_keys(&o, b, "behaviour", { "class", "fields" });
                const std::string cls = b["class"].get<std::string>();
                const ClassInfo* info = engine.registry().find(cls);
                if (!info) {
                    error(&o, "unknown behaviour class \"" + cls + "\"");
                    continue;
                }
                // Added with its defaults; "fields" is read in bind(), as a field may refer to an
                // object that does not exist yet.
                o.add_component(engine.registry().create(*info));
            }
        }
    }

    // Second pass: references and bindings, now that every object exists.
    void bind(Object& o, const json& spec)
    {
        // The component is looked for before the block is read: operator[] on a const json
        // requires the key to exist, and components() attaches a builtin only for a key that the
        // spec has.
        if (auto* b = o.get<Button>(); b && spec["button"].is_object() && spec["button"].contains("on_click"))
            bindings(o, spec["button"]["on_click"], "button.on_click", b->on_click.bindings);
        if (auto* in = o.get<TextInput>(); in && spec["input"].is_object()) {
            if (spec["input"].contains("on_value_changed"))
                bindings(o, spec["input"]["on_value_changed"], "input.on_value_changed", in->on_value_changed.bindings);
            if (spec["input"].contains("on_end_edit"))
                bindings(o, spec["input"]["on_end_edit"], "input.on_end_edit", in->on_end_edit.bindings);
        }
        if (auto* d = o.get<Dropdown>();
            d && spec["dropdown"].is_object() && spec["dropdown"].contains("on_value_changed"))
            bindings(
                o, spec["dropdown"]["on_value_changed"], "dropdown.on_value_changed", d->on_value_changed.bindings);
        if (auto* a = o.get<Animator>(); a && spec["animator"].is_object() && spec["animator"].contains("states"))
            states(o, spec["animator"]["states"], *a);
        if (!spec.contains("behaviours") || !spec["behaviours"].is_array())
            return;
        // Counts components and not entries. For entries A, an unknown class and B, the object
        // carries A and B: the first entry takes index 0, the unknown one is skipped without
        // moving index, and B takes index 1.
        std::size_t index = 0;
        std::vector<Behaviour*> behaviours;
        for (auto& c : o.components())
            if (auto* b = dynamic_cast<Behaviour*>(c.get()))
                behaviours.push_back(b);
        for (const auto& b : spec["behaviours"]) {
            if (!b.is_object() || !b.contains("class") || !b["class"].is_string())
                continue;
            const ClassInfo* info = engine.registry().find(b["class"].get<std::string>());
            if (!info)
                continue;
            // index moves on before the test for "fields"; otherwise an entry without fields would
            // pass its component to the next entry.
            Behaviour* behaviour = index < behaviours.size() ? behaviours[index++] : nullptr;
            if (!behaviour || !b.contains("fields"))
                continue;
            if (!b["fields"].is_object()) {
                error(&o, info->name + ": \"fields\" must be an object");
                continue;
            }
            for (auto it = b["fields"].begin(); it != b["fields"].end(); ++it) {
                const FieldInfo* field = info->field(it.key());
                if (!field) {
                    error(&o, info->name + ": unknown field \"" + it.key() + "\"");
                    continue;
                }
                // Made anew for each field so that problems inside a list of bindings carry the
                // class and field name. It captures the loop's variables by reference and must not
                // be kept beyond this turn.
                TreeResolver field_resolver(scene, &o, [&](const json& list, std::vector<Binding>& out) {
                    bindings(o, list, info->name + "." + it.key(), out);
                });
                std::string problem = field->set(*behaviour, it.value(), field_resolver);
                if (!problem.empty())
                    error(&o, info->name + "." + it.key() + " (" + field->type + "): " + problem);
            }
        }
    }

    // Finds the target of a call that has no "on". It compares the exact class name and gives null
    // if no object carries the class; it relies on the first pass having attached the behaviours
    // of the whole scene.
    Object* first_with_class(const std::string& cls)
    {
        Object* found = nullptr;
        scene.walk([&](Object& candidate) {
            for (auto& c : candidate.components())
                if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->class_name() == cls) {
                    found = &candidate;
                    return false;
                }
            return true;
        });
        return found;
    }

    // Reads a list of bindings and appends the good ones to out. A bad entry is reported with its
    // index and skipped and the others still count, so positions in out may differ from those in
    // the file. where is only the prefix for messages, and o is where relative paths start.
    void bindings(Object& o, const json& list, const std::string& where, std::vector<Binding>& out)
    {
        if (!list.is_array()) {
            error(&o, where + " must be a list of bindings");
            return;
        }
        TreeResolver resolver(scene, &o);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const json& b = list[i];
            std::string at = where + "[" + std::to_string(i) + "]";
            if (!b.is_object()) {
                error(&o, at + ": a binding must be an object");
                continue;
            }
            Binding binding;
            static const std::pair<const char*, Binding::Action> actions[] = {
                { "call", Binding::Action::Call },
                { "show", Binding::Action::Show },
                { "hide", Binding::Action::Hide },
                { "toggle", Binding::Action::Toggle },
                { "play", Binding::Action::Play },
                { "set_int", Binding::Action::SetInt },
                { "set_bool", Binding::Action::SetBool },
                { "trigger", Binding::Action::Trigger },
            };
            const char* key = nullptr;
            // Goes through the whole table to notice a second action; the later one in the table
            // wins. {"show": "A", "hide": "B"} reports "more than one action", goes on as hide,
            // and check_keys below then reports "show" as an unknown key too.
            for (auto& [k, a] : actions)
                if (b.contains(k)) {
                    if (key)
                        error(&o, at + ": more than one action");
                    key = k;
                    binding.action = a;
                }
            if (!key || !b[key].is_string()) {
                error(&o, at + ": needs one of call, show, hide, toggle, play, set_int, set_bool, trigger");
                continue;
            }
            check_keys(&o, b, at.c_str(), { key, "on", "arg", "param", "value" });
            std::string value = b[key].get<std::string>();
            std::string problem;
            if (binding.action == Binding::Action::Call) {
                // Split at the first dot: "Door.open" gives class "Door" and operation "open".
                // Both are checked against the registry now, so that a wrong name shows up at load
                // and not when the event fires.
                auto dot = value.find('.');
                if (dot == std::string::npos) {
                    error(&o, at + ": call expects \"Class.operation\"");
                    continue;
                }
                binding.class_name = value.substr(0, dot);
                binding.op_name = value.substr(dot + 1);
                const ClassInfo* info = engine.registry().find(binding.class_name);
                if (!info) {
                    error(&o, at + ": unknown behaviour class \"" + binding.class_name + "\"");
                    continue;
                }
                const OpInfo* op = info->op(binding.op_name);
                if (!op) {
                    error(&o, at + ": " + binding.class_name + " has no operation \"" + binding.op_name + "\"");
                    continue;
                }
                Object* target = nullptr;
                if (b.contains("on")) {
                    if (!b["on"].is_string() || !(target = resolver.resolve(b["on"].get<std::string>(), problem))) {
                        // problem is still empty if "on" was no string, as the resolver was not
                        // asked; otherwise it holds the resolver's own message.
                        error(&o, at + ": " + (problem.empty() ? "\"on\" expects an object path" : problem));
                        continue;
                    }
                } else if (!(target = first_with_class(binding.class_name))) {
                    error(&o, at + ": no object of the scene carries " + binding.class_name);
                    continue;
                }
                // Needed for a target given by "on", which may be any object; one found by
                // first_with_class passes without fail.
                bool has = false;
                for (auto& c : target->components())
                    if (auto* beh = dynamic_cast<Behaviour*>(c.get()); beh && beh->class_name() == binding.class_name)
                        has = true;
                if (!has) {
                    error(&o, at + ": object \"" + target->path() + "\" carries no " + binding.class_name);
                    continue;
                }
                binding.target = target->ref();
                // The operation's declared kind decides what "arg" must be. An integer must be
                // written as one: 2 is accepted and 2.0 is not. An operation without an argument
                // refuses "arg" instead of ignoring it.
                if (op->arg == OpArg::Kind::Int) {
                    if (!b.contains("arg") || !b["arg"].is_number_integer()) {
                        error(&o, at + ": " + value + " needs an integer \"arg\"");
                        continue;
                    }
                    binding.arg = OpArg::of(b["arg"].get<int>());
                } else if (op->arg == OpArg::Kind::Text) {
                    if (!b.contains("arg") || !b["arg"].is_string()) {
                        error(&o, at + ": " + value + " needs a text \"arg\"");
                        continue;
                    }
                    binding.arg = OpArg::of(b["arg"].get<std::string>());
                } else if (b.contains("arg")) {
                    error(&o, at + ": " + value + " takes no argument");
                    continue;
                }
            } else {
                // For the actions other than call, the text of the action key is itself the path
                // of the target, as in {"hide": "./panel"}. Show, hide and toggle need nothing
                // more than that object.
                Object* target = resolver.resolve(value, problem);
                if (!target) {
                    error(&o, at + ": " + problem);
                    continue;
                }
                binding.target = target->ref();
                // Reports a missing component and passes the answer on, so that the caller can
                // skip the entry in the same condition.
                auto needs = [&](bool ok, const char* what) {
                    if (!ok)
                        error(&o, at + ": object \"" + target->path() + "\" has no " + what);
                    return ok;
                };
                if (binding.action == Binding::Action::Play && !needs(target->get<SoundSource>(), "SoundSource"))
                    continue;
                if (binding.action == Binding::Action::SetInt || binding.action == Binding::Action::SetBool
                    || binding.action == Binding::Action::Trigger) {
                    if (!needs(target->get<Animator>(), "Animator"))
                        continue;
                    if (!b.contains("param") || !b["param"].is_string()) {
                        error(&o, at + ": needs a \"param\"");
                        continue;
                    }
                    binding.param = b["param"].get<std::string>();
                    // A trigger carries no value; the other two store theirs as an int, with true
                    // as 1 and false as 0.
                    if (binding.action != Binding::Action::Trigger) {
                        if (!b.contains("value") || !(b["value"].is_number_integer() || b["value"].is_boolean())) {
                            error(&o, at + ": needs a \"value\"");
                            continue;
                        }
                        binding.value = b["value"].is_boolean() ? int(b["value"].get<bool>()) : b["value"].get<int>();
                    }
                }
            }
            out.push_back(std::move(binding));
        }
    }

    // Reads the animator's states and appends them in file order. A state whose "when" cannot be
    // read is reported and dropped; one with an unknown effect or a field of the wrong type is
    // reported and kept with the default for that part.
    void states(Object& o, const json& list, Animator& animator)
    {
        if (!list.is_array()) {
            error(&o, "animator.states must be a list");
            return;
        }
        static const std::pair<const char*, Effect> effects[] = {
            { "none", Effect::None },
            { "pulse", Effect::Pulse },
            { "shake", Effect::Shake },
            { "fade_in", Effect::FadeIn },
            { "fade_out", Effect::FadeOut },
            { "spin", Effect::Spin },
            { "bounce", Effect::Bounce },
        };
        for (std::size_t i = 0; i < list.size(); ++i) {
            const json& s = list[i];
            std::string at = "animator.states[" + std::to_string(i) + "]";
            check_keys(&o, s, at.c_str(), { "name", "when", "effect", "duration", "loop", "on_end" });
            if (!s.is_object())
                continue;
            AnimState state;
            get(&o, s, "name", state.name);
            get(&o, s, "duration", state.duration);
            get(&o, s, "loop", state.loop);
            // A missing "when" stays empty, has no colon and is refused below, so the key is
            // required; a missing "effect" means "none".
            std::string when, effect = "none";
            get(&o, s, "when", when);
            get(&o, s, "effect", effect);
            // "trigger:NAME", "int:NAME=N", "bool:NAME=true|false"
            auto colon = when.find(':');
            auto eq = when.find('=');
            std::string kind = when.substr(0, colon);
            if (colon == std::string::npos || (kind != "trigger" && eq == std::string::npos)) {
                error(&o, at + ": \"when\" is trigger:NAME, int:NAME=N or bool:NAME=true|false");
                continue;
            }
            // For "int:level=3" the colon is at 3 and the equals sign at 9, so the name is the 9 -
            // 3 - 1 = 5 characters from position 4, "level", and the value is "3". For
            // "trigger:open" there is no equals sign and the name runs to the end.
            state.param = when.substr(colon + 1, eq == std::string::npos ? std::string::npos : eq - colon - 1);
            std::string value = eq == std::string::npos ? "" : when.substr(eq + 1);
            if (kind == "trigger") {
                state.when = AnimState::When::Trigger;
            } else if (kind == "int") {
                state.when = AnimState::When::IntEquals;
                try {
                    // Throws for text that does not start with a number, for empty text and for a
                    // number too large for int; each of these drops the state.
                    state.value = std::stoi(value);
                } catch (const std::exception&) {
                    error(&o, at + ": \"" + value + "\" is not an integer");
                    continue;
                }
            } else if (kind == "bool" && (value == "true" || value == "false")) {
                state.when = AnimState::When::BoolIs;
                state.value = value == "true";
            } else {
                error(&o, at + ": \"when\" is trigger:NAME, int:NAME=N or bool:NAME=true|false");
                continue;
            }
            bool found = false;
            for (auto& [name, e] : effects)
                if (effect == name) {
                    state.effect = e;
                    found = true;
                }
            if (!found)
                error(&o, at + ": unknown effect \"" + effect + "\"");
            if (s.contains("on_end"))
                bindings(o, s["on_end"], at + ".on_end", state.on_end);
            animator.states.push_back(std::move(state));
        }
    }
};

} // namespace

// Relative to the content folder: "main" gives "scenes/main.json".
std::string SceneFile::file_of(const std::string& name) { return "scenes/" + name + ".json"; }

// The same file by way of the engine's content path. load() uses it only to word its messages; the
// reading itself goes through the content source with file_of.
std::string SceneFile::path_of(const Engine& engine, const std::string& name)
{
    return engine.content_path(file_of(name));
}

// Returns null if the file cannot be parsed or has no "objects" list, whatever keep_broken says,
// as there is nothing to build from. For problems found later, keep_broken decides: with it the
// caller gets the scene as far as it could be built, along with the errors.
std::unique_ptr<Scene> SceneFile::load(
    Engine& engine, const std::string& name, int build_index, std::vector<std::string>& errors, bool keep_broken)
{
    std::string path = path_of(engine, name);
    ParsedFile parsed = parse_file(engine.content(), file_of(name), false);
    if (!parsed.problem.empty()) {
        errors.push_back("scene \"" + name + "\""
            + (parsed.object.empty() ? std::string() : ", object \"" + parsed.object + "\"") + ": "
            + (parsed.unreadable      ? "cannot read " + path
                    : parsed.too_deep ? parsed.problem
                                      : path + " " + parsed.problem));
        return nullptr;
    }
    json& doc = parsed.value;
    auto scene = std::make_unique<Scene>(engine, name, build_index);
    // The list belongs to the caller and may already hold messages, so success is judged by
    // whether it grew during this load and not by whether it is empty.
    std::size_t before = errors.size();
    Loader loader { engine, *scene, errors, {}, {}, {} };
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
        errors.push_back("scene \"" + name + "\": the file needs an \"objects\" list");
        return nullptr;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "objects" && it.key() != "note" && it.key() != "on_open")
            errors.push_back("scene \"" + name + "\": unknown key \"" + it.key() + "\"");
    for (const auto& o : doc["objects"])
        loader.build(o, nullptr);
    // Starts only after the last root is built, prefabs included, so that a path may lead to an
    // object that comes later in the file.
    for (auto& p : loader.pending)
        loader.bind(*p.object, *p.spec);
    // Bindings the scene runs once it has opened; paths in them start from a root.
    if (doc.contains("on_open") && !scene->roots().empty()) {
        std::vector<Binding> opening;
        // The first root stands in as the object for messages and relative paths, which is why a
        // scene without roots skips "on_open". Nothing runs yet: each binding is copied into a
        // closure that the scene keeps, since opening ends with this block.
        loader.bindings(*scene->roots().front(), doc["on_open"], "on_open", opening);
        for (auto& b : opening)
            scene->on_open.push_back([b] { b.run(); });
    }
    if (errors.size() != before && !keep_broken)
        return nullptr;
    return scene;
}

} // namespace tavrosk

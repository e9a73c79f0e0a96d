/*
 * Keeps one scene running: it reads the build list, swaps scenes and advances the current one
 * frame by frame. A load request only records a name or position; the end of a frame, or a frame
 * without a scene, turns it into a real load, so the scene is not replaced while its own code is
 * on the stack. Within a frame the clock moves first, then web requests, input, due tasks, events,
 * behaviours, animators, routines and drawing follow in a fixed order. Along the way the frame
 * collects in m_busy whether the next one must follow at once, and next_work_time turns that into
 * a time to wake.
 */
#include "platform/engine/engine.h"

#include "platform/animation/animator.h"
#include "platform/behaviours/behaviour.h"

#include "platform/io/content_source.h"
#include "platform/io/http.h"
#include "platform/io/storage.h"
#include "platform/ui/layout.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/engine/scene_file.h"
#include "platform/ui/ui_events.h"

#include <algorithm>
#include <sstream>

namespace tavrosk {

// The registry is held by reference and must outlive the engine. m_random reads m_config, which
// works because m_config is declared before it in the class; the order of this list does not
// decide that.
Engine::Engine(const Registry& registry, EngineConfig config)
    : m_registry(registry)
    , m_config(std::move(config))
    , m_random(m_config.seeded ? m_config.seed : std::random_device {}())
{
    HttpSettings http;
    http.connect_timeout_s = m_config.connect_timeout_s;
    http.total_timeout_s = m_config.total_timeout_s;
    m_http = make_http_service(http);
    m_storage = std::make_unique<PosixStorage>();
    m_content = std::make_unique<FolderContent>(m_config.content_dir);
    m_events = std::make_unique<EventSystem>();
}

// The service replaced is destroyed here, so references obtained from http() before the swap must
// not be used after it. The same holds for the two setters below.
void Engine::set_http(std::unique_ptr<HttpService> http) { m_http = std::move(http); }

void Engine::set_storage(std::unique_ptr<Storage> storage) { m_storage = std::move(storage); }

void Engine::set_content(std::unique_ptr<ContentSource> content) { m_content = std::move(content); }

// The scene goes first by hand. It is declared before the services, the log and the behaviour and
// animator systems, so the default reverse order would destroy those while the scene's objects
// still existed.
Engine::~Engine() { m_scene.reset(); }

bool Engine::load_build_list(std::string& error)
{
    std::string path = content_path("build-list.txt");
    auto text = m_content->read("build-list.txt");
    if (!text) {
        error = "cannot read the build list " + path;
        return false;
    }
    // Cleared only once the text is in hand: an unreadable file leaves the former list, while a
    // bad line leaves the entries read before it.
    m_build_list.clear();
    m_build_notes.clear();
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        // "[position] name [key=value ...]"; '#' starts a comment.
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;)
            tokens.push_back(word);
        if (tokens.empty())
            continue;
        std::size_t at = 0;
        // A number is a position only when another word follows, so a line holding just "7" names
        // a scene "7". In "2 menu", two scenes must already be listed. The length test comes
        // before stoul, which therefore sees at most nine digits and cannot go out of range.
        if (tokens.size() >= 2 && tokens[0].find_first_not_of("0123456789") == std::string::npos) {
            if (tokens[0].size() > 9 || std::stoul(tokens[0]) != m_build_list.size()) {
                error = path + ": line \"" + line + "\": expected position " + std::to_string(m_build_list.size());
                return false;
            }
            at = 1;
        }
        std::vector<std::pair<std::string, std::string>> notes;
        for (std::size_t k = at + 1; k < tokens.size(); ++k) {
            auto equals = tokens[k].find('=');
            // Key and value must both be non-empty. The split is at the first '=', so "a=b=c"
            // gives key "a" and value "b=c".
            if (equals == 0 || equals == std::string::npos || equals + 1 == tokens[k].size()) {
                error = path + ": line \"" + line + "\": \"" + tokens[k] + "\" is no key=value";
                return false;
            }
            notes.emplace_back(tokens[k].substr(0, equals), tokens[k].substr(equals + 1));
        }
        // Names and notes are pushed together, which keeps one index valid for both lists.
        m_build_list.push_back(tokens[at]);
        m_build_notes.push_back(std::move(notes));
    }
    if (m_build_list.empty()) {
        error = "the build list " + path + " names no scene";
        return false;
    }
    return true;
}

std::string Engine::build_note(int index, std::string_view key) const
{
    // The sign is tested before the cast, so the -1 of scene_index() or build_index_of() yields an
    // empty note. If a key is repeated, its first value wins.
    if (index < 0 || static_cast<std::size_t>(index) >= m_build_notes.size())
        return {};
    for (const auto& [name, value] : m_build_notes[static_cast<std::size_t>(index)])
        if (name == key)
            return value;
    return {};
}

int Engine::build_index_of(std::string_view name) const
{
    for (std::size_t i = 0; i < m_build_list.size(); ++i)
        if (m_build_list[i] == name)
            return static_cast<int>(i);
    return -1;
}

std::string Engine::content_path(const std::string& relative) const { return m_config.content_dir + "/" + relative; }

int Engine::scene_index() const { return m_scene ? m_scene->build_index() : -1; }

void Engine::set_screen_size(int w, int h)
{
    m_config.screen_width = w;
    m_config.screen_height = h;
    if (m_scene)
        layout::fit_canvases(*m_scene, screen_size());
}

bool Engine::load_now(const std::string& name, std::string& error)
{
    int index = build_index_of(name);
    if (index < 0) {
        error = "scene \"" + name + "\" is not in the build list";
        return false;
    }
    std::vector<std::string> errors;
    // The next scene is loaded while the old one is still whole, so a failure can return with
    // nothing changed. For a moment both exist.
    auto next = SceneFile::load(*this, name, index, errors);
    if (!next) {
        error = errors.empty() ? "cannot load scene \"" + name + "\"" : errors.front();
        return false;
    }
    // The old scene ends completely (routines, then objects) before the new one starts.
    m_selected.reset();
    m_scene.reset();
    // The trackers are emptied before activate(), or anything tracked during activation would be
    // lost. Activation comes last so that the code it runs finds the new scene in place and its
    // canvases fitted.
    m_behaviours.clear();
    m_animators.clear();
    m_scene = std::move(next);
    layout::fit_canvases(*m_scene, screen_size());
    m_scene->activate();
    return true;
}

void Engine::component_shown(Component& component)
{
    if (auto* b = dynamic_cast<Behaviour*>(&component))
        m_behaviours.track(*b);
    else if (auto* a = dynamic_cast<Animator*>(&component))
        m_animators.track(*a);
}

void Engine::component_added(Component& component)
{
    if (auto* b = dynamic_cast<Behaviour*>(&component))
        m_registry.adopt(*b);
}

void Engine::load_scene(const std::string& name) { m_pending = name; }

void Engine::load_scene(const std::string& name, const ObjectRef& overlay)
{
    // An overlay whose object is gone is skipped, but the load is still requested. Overlays pile
    // up while m_pending is overwritten, so a failed load can hide those of the superseded
    // requests too.
    if (Object* o = overlay.get()) {
        o->set_shown(true);
        m_pending_overlays.push_back(overlay);
    }
    load_scene(name);
}

void Engine::load_scene(int build_index) { m_pending = build_index; }

// Needs a value in m_pending; both calls in run_frame test for it. While the fetch is pending the
// request stays set, so the next frame asks again. An unknown name skips the fetch and gets its
// error from load_now.
void Engine::apply_pending_load()
{
    std::string name, error;
    if (auto* index = std::get_if<int>(&*m_pending)) {
        if (*index >= 0 && static_cast<std::size_t>(*index) < m_build_list.size())
            name = m_build_list[static_cast<std::size_t>(*index)];
        else
            error = "no scene at build position " + std::to_string(*index);
    } else {
        name = std::get<std::string>(*m_pending);
    }
    // The first step, bringing the scene's file in, may take frames; the current scene runs on
    // meanwhile and a later request still wins.
    if (error.empty() && build_index_of(name) >= 0
        && m_content->fetch(SceneFile::file_of(name)) == ContentSource::Fetch::Pending)
        return;
    // Request and overlays are taken out before load_now runs, so that a request made during the
    // load survives for a later frame.
    m_pending.reset();
    auto overlays = std::move(m_pending_overlays);
    m_pending_overlays.clear();
    if (error.empty() && load_now(name, error))
        return;
    // The student stays on this screen: the overlay shown for the load would cover it for good.
    m_log.line(name.empty() ? error : "cannot load scene: " + error);
    for (const auto& overlay : overlays)
        if (Object* o = overlay.get())
            o->set_shown(false);
}

void Engine::run_frame(double dt)
{
    m_time += dt;
    m_delta = dt;
    ++m_frame;
    m_http->poll();
    std::size_t requests = m_http->pending();
    // This assignment drops the previous frame's flag; later steps only add to it. With 2 requests
    // after the last poll and 1 now, the frame counts as busy.
    m_busy = requests < m_requests; // one finished: whoever waited on it goes on in this frame
    m_requests = requests;
    m_input.begin_frame();
    m_busy = m_busy || m_input.any();
    if (m_camera)
        m_camera->poll(m_time); // the pictures of this frame, before anything reads them
    run_due_tasks();
    if (!m_scene) {
        if (m_pending) // a platform that starts with a fetch of the first scene
            apply_pending_load();
        return;
    }
    // This reference must hold to the end of the frame, so code run by the steps below has to use
    // load_scene: load_now would destroy the scene under it.
    Scene& scene = *m_scene;
    layout::fit_canvases(scene, screen_size());
    m_events->process(*this);
    std::size_t ran = m_behaviours.start_pending();
    if (scene.frames_run() == 0) {
        auto opening = scene.on_open; // a binding may load another scene
        for (const auto& run : opening)
            run();
    }
    m_behaviours.frame_calls();
    // update() stands on the left of the || so that it runs even when the frame is already busy.
    m_busy = m_animators.update(static_cast<float>(dt)) || m_busy;
    // Routines resume in two passes, before drawing with false and after it with true; both add to
    // the count that marks the frame busy.
    ran += m_behaviours.resume_routines(false);
    if (m_renderer)
        m_renderer->draw(*this);
    ran += m_behaviours.resume_routines(true);
    scene.end_frame();
    m_behaviours.prune();
    m_animators.prune();
    if (scene.frames_run() == 1)
        m_current_name = scene.name();
    // Worked out before the pending load is applied, since that clears m_pending. A frame that
    // performs a load, or still waits for its fetch, is thus followed by another at once.
    m_busy = m_busy || ran > 0 || scene.frames_run() <= 1 || m_pending;
    if (m_pending)
        apply_pending_load();
    m_log.flush_if_due();
}

void Engine::run_later(double seconds, std::function<void()> task)
{
    m_later.push_back({ m_time + std::max(seconds, 0.0), std::move(task) });
}

void Engine::run_due_tasks()
{
    // A task may add others: those wait for a later frame.
    std::vector<std::function<void()>> due;
    for (auto it = m_later.begin(); it != m_later.end();) {
        // The tolerance absorbs rounding in the summed clock: ten steps of 0.1 add up to slightly
        // less than 1.0, yet a task due at 1.0 runs in the tenth frame. Tasks run in the order
        // they were added, not by due time.
        if (it->due <= m_time + 1e-9) {
            due.push_back(std::move(it->task));
            it = m_later.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& task : due)
        task();
    m_busy = m_busy || !due.empty();
}

double Engine::next_work_time() const
{
    // Requests progress only in the frame's poll; this often, a finished one is seen promptly.
    constexpr double request_poll = 0.01;
    if (m_busy || !m_scene)
        return m_time;
    // The earliest candidate wins. At time 5.0, with a task due at 8.0 and a request in flight,
    // the answer is 5.01, or sooner if a routine or the camera needs it.
    double wake = m_behaviours.next_wake();
    for (const auto& later : m_later)
        wake = std::min(wake, later.due);
    if (m_http->pending() > 0)
        wake = std::min(wake, m_time + request_poll);
    if (m_camera)
        wake = std::min(wake, m_camera->next_frame_time(m_time));
    // A due time already passed becomes the present, so the caller never gets a negative wait.
    return std::max(wake, m_time);
}

} // namespace tavrosk

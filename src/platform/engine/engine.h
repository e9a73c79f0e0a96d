#pragma once

#include "platform/ui/input.h"
#include "platform/io/log.h"
#include "platform/animation/animator_system.h"
#include "platform/base/math.h"
#include "platform/behaviours/behaviour_system.h"
#include "platform/scene/object.h"
#include "platform/base/random.h"
#include "platform/routines/routine.h"
#include "platform/io/camera.h"
#include "platform/io/services.h"
#include "platform/scene/scene_host.h"
#include "platform/ui/ui_events.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavrosk {

class Registry;
class Scene;
class HttpService;
class Storage;
class ContentSource;

struct EngineConfig {
    std::string content_dir; // scenes, assets and the build list
    std::string data_dir; // the persistent data folder
    std::string install_path; // where the app is installed
    std::string version = TAVROSK_VERSION;
    int screen_width = 1080;
    int screen_height = 1920;
    std::uint64_t seed = 0;
    bool seeded = false;
    double connect_timeout_s = 10;
    double total_timeout_s = 30;
};

// The scene engine: the build list, the current scene, the frame loop and the platform services.
// It runs a frame by calling each system in turn (events, behaviours, animators, routines,
// drawing), and is the host that the scene and the UI layers reach it through.
class Engine final : public RoutineClock, public SceneHost, public UiHost {
public:
    Engine(const Registry& registry, EngineConfig config);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const Registry& registry() const { return m_registry; }
    const EngineConfig& config() const { return m_config; }

    // The build list: scene names by position (content/build-list.txt, one name a line, each
    // optionally followed by key=value notes about the scene, such as where its back key leads).
    bool load_build_list(std::string& error);
    const std::vector<std::string>& build_list() const { return m_build_list; }
    // The value of a note of the scene at a position; empty when it has none.
    std::string build_note(int index, std::string_view key) const;
    int build_index_of(std::string_view name) const;

    // Loads a scene now (start-up) or on request after the current frame (the last request of a
    // frame wins). A load that fails (an unknown name or position, a scene file that does not
    // load) is logged, naming the scene, and the current scene stays.
    bool load_now(const std::string& name, std::string& error);
    void load_scene(const std::string& name);
    void load_scene(int build_index);
    // The same behind the screen's loading overlay: it is shown now, and hidden again if the
    // load fails, so that the screen it covers stays usable.
    void load_scene(const std::string& name, const ObjectRef& overlay);
    bool load_pending() const { return m_pending.has_value(); }

    Scene* scene() const override { return m_scene.get(); }
    int scene_index() const;
    // The scene that has loaded and run its first frame.
    const std::string& current_scene_name() const { return m_current_name; }

    void run_frame(double dt);
    // The frame-clock time at which the next frame has work, for a player that sleeps through
    // frames with nothing to do: now (time()) after a busy frame (input, a behaviour started, a
    // routine ran, an animation playing, a scene loaded or a web request finished) and while a
    // routine waits on frames or a condition; a poll of the web requests in flight; the earliest
    // due time of a waiting routine; infinity when nothing waits. A frame that changed the
    // picture is the renderer's to report.
    double next_work_time() const;
    // Work of the whole run rather than of a scene (a report sent again a while after it failed):
    // runs in the first frame at or after `seconds` from now on the frame clock, whatever scene
    // is then shown, before the scene's own frame work.
    void run_later(double seconds, std::function<void()> task);
    double time() const override { return m_time; }
    unsigned long frame() const override { return m_frame; }
    double delta() const { return m_delta; }

    Vec2 screen_size() const override { return { float(m_config.screen_width), float(m_config.screen_height) }; }
    void set_screen_size(int w, int h);
    const std::string& version() const { return m_config.version; }
    const std::string& data_dir() const { return m_config.data_dir; }
    const std::string& install_path() const { return m_config.install_path; }
    const std::string& content_dir() const { return m_config.content_dir; }
    std::string content_path(const std::string& relative) const override;

    Log& log() override { return m_log; }
    Random& random() { return m_random; }
    Input& input() override { return m_input; }
    HttpService& http() { return *m_http; }
    // Profiles and other files of the persistent data folder.
    Storage& storage() { return *m_storage; }
    // Scenes, lessons and prefabs.
    ContentSource& content() { return *m_content; }
    const ContentSource& content() const { return *m_content; }
    // A platform replaces the built-in desktop services before the first scene loads.
    void set_http(std::unique_ptr<HttpService> http);
    void set_storage(std::unique_ptr<Storage> storage);
    void set_content(std::unique_ptr<ContentSource> content);
    EventSystem& events() { return *m_events; }

    Object* selected() const override { return m_selected.get(); }
    void select(Object* object) override { m_selected = object ? object->ref() : ObjectRef(); }

    void set_audio(AudioService* audio) { m_audio = audio; }
    void set_dialogs(DialogService* dialogs) { m_dialogs = dialogs; }
    void set_capture(CaptureService* capture) { m_capture = capture; }
    void set_renderer(Renderer* renderer) { m_renderer = renderer; }
    void set_camera(CameraService* camera) { m_camera = camera; }
    // The device's cameras; null where the platform has none to offer.
    CameraService* camera() const { return m_camera; }
    AudioService* audio() const override { return m_audio; }
    DialogService* dialogs() const { return m_dialogs; }
    CaptureService* capture() const { return m_capture; }

    Engine& engine() override { return *this; }
    void component_shown(Component& component) override;
    void component_added(Component& component) override;

private:
    void apply_pending_load();
    void run_due_tasks();

    const Registry& m_registry;
    EngineConfig m_config;
    std::vector<std::string> m_build_list;
    std::vector<std::vector<std::pair<std::string, std::string>>> m_build_notes; // key, value
    std::unique_ptr<Scene> m_scene;
    std::optional<std::variant<std::string, int>> m_pending;
    std::vector<ObjectRef> m_pending_overlays; // shown for the loads requested since the last one
    std::string m_current_name;
    double m_time = 0;
    double m_delta = 0;
    unsigned long m_frame = 0;
    bool m_busy = true; // the last frame ran something that the next one may carry on
    std::size_t m_requests = 0; // web requests in flight after the last frame's poll
    struct LaterTask {
        double due;
        std::function<void()> task;
    };
    std::vector<LaterTask> m_later;
    Log m_log;
    Random m_random;
    Input m_input;
    std::unique_ptr<HttpService> m_http;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<ContentSource> m_content;
    std::unique_ptr<EventSystem> m_events;
    BehaviourSystem m_behaviours;
    AnimatorSystem m_animators;
    ObjectRef m_selected;
    AudioService* m_audio = nullptr;
    DialogService* m_dialogs = nullptr;
    CaptureService* m_capture = nullptr;
    Renderer* m_renderer = nullptr;
    CameraService* m_camera = nullptr;
};

} // namespace tavrosk

/*
 * Connects the browser page to the engine: exported C functions forward page events to the live
 * WebPlayer, which queues input or hands over a reply and then calls wake(). When the page calls
 * tvk_frame(), the player syncs the canvas size, runs the engine's frame and ends with schedule(),
 * which tells the page how long it may sleep. The sleep fields in Impl carry that wait over to the
 * next frame, so that slept time can be told from working time. The constructor lends Impl's
 * backends to the engine by pointer, and the destructor takes them back before Impl is freed.
 */
#include "platform/web/web_player.h"

#include "platform/engine/engine.h"
#include "platform/engine/host_loop.h"
#include "platform/scene/scene.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/widgets.h"
#include "platform/web/canvas_renderer.h"
#include "platform/web/web_camera.h"
#include "platform/web/web_js.h"
#include "platform/web/web_services.h"

#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace tavrosk::web {

namespace {

// The exported functions below reach the player through this pointer. There is one slot, so a
// second WebPlayer would take the page's events away from the first.
WebPlayer* g_player = nullptr;

// These numbers are a contract with the page's tvk_field_show(), so both sides have to change
// together. A content kind without a case of its own is sent as 0.
int field_kind(TextInput::Content content)
{
    switch (content) {
    case TextInput::Content::Email:
        return 1;
    case TextInput::Content::Number:
        return 2;
    case TextInput::Content::Password:
        return 3;
    default:
        return 0;
    }
}

} // namespace

struct WebPlayer::Impl final : HostWindow {
    Engine& engine;
    IdbStorage* storage;
    CanvasRenderer renderer;
    WebAudio audio;
    WebDialogs dialogs;
    WebCapture capture;
    WebCameras cameras;
    int width = 0;
    int height = 0;
    // The wait after the last frame: from its end, as long as it was asked to be, unless
    // something woke the page earlier.
    double sleep_from_ms = 0;
    double sleep_planned_ms = 0;
    // Infinity means that nothing has woken the page since the last frame, so the planned end of
    // the sleep counts.
    double woken_ms = std::numeric_limits<double>::infinity();
    bool frame_asked = false;
    std::function<void()> network_back;
    HostLoop loop;

    Impl(Engine& e, IdbStorage* s)
        : engine(e)
        , storage(s)
        , loop(e, *this)
    {
    }

    // Seconds of the time since the last frame that the page slept for want of work.
    double slept_s() const
    {
        // The sleep ends at its planned end or at the first wake, whichever is earlier. With a
        // sleep from 1000 ms planned for 500 ms, a wake at 1200 gives 0.2 s and no wake gives 0.5
        // s.
        double end = std::min(sleep_from_ms + sleep_planned_ms, woken_ms);
        return std::max(end - sleep_from_ms, 0.0) / 1000;
    }

    // An unchanged size returns early, so calling this each frame costs little. On a change the
    // renderer and the engine get the new size together, and the picture is invalidated because
    // what was drawn for the old size no longer fits.
    void sync_size()
    {
        int w = 0, h = 0;
        tvk_canvas_size(&w, &h);
        if (w == width && h == height)
            return;
        width = w;
        height = h;
        renderer.resize(w, h);
        renderer.invalidate();
        engine.set_screen_size(w, h);
    }

    void schedule()
    {
        // Infinity stands for no work at all; each source of work below can only shorten the wait.
        double wait_s = std::numeric_limits<double>::infinity();
        if (renderer.changed()) {
            wait_s = 0;
        } else {
            // The engine's due time is in seconds and the renderer's in milliseconds, where 0
            // means that no change is due. With engine work 0.5 s away and a picture change 200 ms
            // away, the wait becomes 0.2 s.
            wait_s = engine.next_work_time() - engine.time();
            if (std::uint32_t due = renderer.next_change_ticks())
                wait_s = std::min(wait_s, (double(due) - tvk_now_ms()) / 1000);
        }
        // Work that is already overdue gives a negative wait, which becomes a frame as soon as
        // possible.
        wait_s = std::max(wait_s, 0.0);
        sleep_from_ms = tvk_now_ms();
        sleep_planned_ms = wait_s * 1000;
        woken_ms = std::numeric_limits<double>::infinity();
        frame_asked = std::isfinite(wait_s);
        // An infinite wait goes to the page as a very large finite number of milliseconds, so only
        // wake() brings the next frame in practice.
        tvk_schedule(std::isfinite(wait_s) ? wait_s * 1000 : 1e12);
    }

    // Drawing is the canvas's replay within the frame: nothing is left to show.
    void present() override { }

    // The page's own field is over the app's field exactly while that one is edited.
    void text_field(const TextInput* focused, Rect area) override
    {
        if (!focused) {
            tvk_field_hide();
            return;
        }
        // The key joins the addresses of the field and of the scene. It stays the same while one
        // field is edited, and a field that lands on a reused address under another scene object
        // still gets a different key.
        std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(focused)) + "@"
            + std::to_string(reinterpret_cast<std::uintptr_t>(engine.scene()));
        tvk_field_show(key.c_str(), field_kind(focused->content), focused->text.c_str(), focused->character_limit,
            area.x, area.y, area.w, area.h);
    }
};

WebPlayer::WebPlayer(Engine& engine, IdbStorage* storage)
    : m(std::make_unique<Impl>(engine, storage))
{
    // Set before tvk_setup(), so that an event arriving once the page is set up finds the player.
    g_player = this;
    tvk_setup();
    // The renderer and the engine know the canvas size before the backends are installed below.
    m->sync_size();
    engine.set_renderer(&m->renderer);
    engine.set_audio(&m->audio);
    engine.set_dialogs(&m->dialogs);
    engine.set_capture(&m->capture);
    engine.set_camera(&m->cameras);
}

WebPlayer::~WebPlayer()
{
    // The engine holds plain pointers into Impl, and Impl is destroyed right after this body. The
    // engine must therefore outlive the player, and a backend added to the constructor needs its
    // reset here too.
    m->engine.set_renderer(nullptr);
    m->engine.set_audio(nullptr);
    m->engine.set_dialogs(nullptr);
    m->engine.set_capture(nullptr);
    m->engine.set_camera(nullptr);
    g_player = nullptr;
}

void WebPlayer::start() { wake(); }

void WebPlayer::on_network_back(std::function<void()> handler) { m->network_back = std::move(handler); }

void WebPlayer::online()
{
    // The handler runs before the wake, so whatever it starts is already there when the next frame
    // looks for work.
    if (m->network_back)
        m->network_back();
    wake();
}

std::string WebPlayer::describe() const
{
    // What a screen reader or a test needs to find things on the canvas: the scene, and the
    // shown objects that draw or take input, with their rectangles in canvas pixels (y down).
    using nlohmann::json;
    json out = { { "scene", m->engine.current_scene_name() }, { "width", m->width }, { "height", m->height },
        { "frames", tvk_frames() } };
    json objects = json::array();
    const float h = float(m->height);
    // Layout rectangles have y up, so the top edge is the height minus y minus the rectangle's own
    // height: on a canvas 600 high, y 100 with height 50 becomes 450. The renderer's rectangles go
    // through drawn_box unflipped.
    auto box = [h](Rect r) { return json::array({ r.x, h - r.y - r.h, r.w, r.h }); };
    auto drawn_box = [](Rect r) { return json::array({ r.x, r.y, r.w, r.h }); };
    // What the last frame drew of each object, and in which order: a text's own extent against
    // its box, and whatever was drawn over it.
    std::unordered_map<const Object*, std::size_t> drawn_at;
    const auto& drawn = m->renderer.drawn_objects();
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (const Object* o = drawn[i].object.get())
            drawn_at.emplace(o, i);
    std::function<void(const Object&, const std::string&)> walk = [&](const Object& o, const std::string& at) {
        // A hidden object ends the walk for its whole subtree.
        if (!o.shown_in_hierarchy())
            return;
        std::string path = at.empty() ? o.name() : at + "/" + o.name();
        json item;
        if (auto* l = o.get<Label>())
            item["text"] = l->text;
        // An object with both a Label and a TextInput reports the input's text, since this
        // assignment comes second.
        if (auto* in = o.get<TextInput>())
            item["text"] = in->text;
        if (o.get<Button>() || o.get<TextInput>() || o.get<Dropdown>())
            item["control"] = true;
        // Objects without text, control or picture are left out, but their children are still
        // visited and carry their names in the path.
        if (!item.empty() || o.get<Picture>()) {
            item["path"] = path;
            item["rect"] = box(layout::screen_rect(o));
            if (auto it = drawn_at.find(&o); it != drawn_at.end()) {
                const DrawnObject& d = drawn[it->second];
                item["order"] = it->second;
                if (d.picture.w > 0 && d.picture.h > 0)
                    item["pictureRect"] = drawn_box(d.picture);
                if (d.text.w > 0 && d.text.h > 0)
                    item["textRect"] = drawn_box(d.text);
            }
            objects.push_back(std::move(item));
        }
        for (const auto& child : o.children())
            walk(*child, path);
    };
    if (const Scene* scene = m->engine.scene())
        for (const auto& root : scene->roots())
            walk(*root, "");
    out["objects"] = std::move(objects);
    if (Dropdown* d = m->engine.events().open_dropdown()) {
        DropdownList list = m->engine.events().dropdown_list(m->engine);
        json rows = json::array();
        for (int i = list.first; i < list.first + list.rows; ++i)
            rows.push_back({ { "option", i }, { "text", d->options[std::size_t(i)] }, { "rect", box(list.row(i)) } });
        out["list"] = std::move(rows);
    }
    // Text that is not valid UTF-8 would make a strict dump throw; here the bad bytes are replaced
    // and the description still comes out.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

void WebPlayer::frame(double now_ms)
{
    m->frame_asked = false;
    // slept_s() has to be read before schedule() overwrites the sleep fields for the next wait.
    // The page's clock is in milliseconds and the loop's in seconds.
    double dt = m->loop.begin(now_ms / 1000, m->slept_s());
    // The size is synced before the engine's frame, so layout and drawing in that frame use the
    // current canvas.
    m->sync_size();
    m->loop.run_frame(dt);
    m->schedule();
}

void WebPlayer::wake()
{
    // Whatever woke us may have changed the picture: the next animation frame looks. The sleep
    // ended now.
    m->woken_ms = std::min(m->woken_ms, tvk_now_ms());
    m->frame_asked = true;
    tvk_schedule(0);
}

void WebPlayer::pointer(int phase, float x, float y)
{
    // A negative x is passed on as the point (-1, -1), without flipping y. Other points turn from
    // y down to y up: at height 600, y 150 becomes 450. A phase other than 0 or 2 counts as a
    // move.
    Vec2 p = x < 0 ? Vec2 { -1, -1 } : Vec2 { x, float(m->height) - y };
    auto ph = phase == 0 ? Input::PointerPhase::Down : phase == 2 ? Input::PointerPhase::Up : Input::PointerPhase::Move;
    m->engine.input().queue_pointer(ph, p);
    wake();
}

void WebPlayer::wheel(float dy)
{
    m->engine.input().queue_wheel(dy);
    wake();
}

void WebPlayer::key(int key)
{
    m->engine.input().queue_key(key);
    wake();
}

void WebPlayer::back()
{
    // The back key first closes an open list, as a phone's does.
    if (m->engine.events().open_dropdown())
        m->engine.events().close_dropdown();
    else
        m->engine.input().queue_back();
    wake();
}

void WebPlayer::field_text(const char* utf8)
{
    // Text that arrives after the edit has ended is dropped. Otherwise it is queued like other
    // input, and a null pointer counts as empty text.
    if (m->engine.events().focused_input())
        m->engine.input().queue_field_text(utf8 ? utf8 : "");
    wake();
}

void WebPlayer::field_blur()
{
    // The phone's keyboard was closed (its "done"): the edit ends as with the app's Enter.
    if (m->engine.events().focused_input())
        m->engine.input().queue_key(Input::KeyEnter);
    wake();
}

void WebPlayer::dialog_answer(int index)
{
    // The choice's callback runs inside this call, between frames; the wake after it lets the next
    // frame show what it changed.
    m->dialogs.answered(index);
    wake();
}

void WebPlayer::storage_done(int serial, const char* error)
{
    // The player may run without a storage. A null error is passed on as an empty one, which means
    // that the change was stored.
    if (m->storage)
        m->storage->done(serial, error ? error : "");
    wake();
}

} // namespace tavrosk::web

using tavrosk::web::g_player;

extern "C" {
// The page's description as JSON; the string lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* tvk_describe()
{
    static std::string text;
    text = g_player ? g_player->describe() : "{}";
    return text.c_str();
}
// KEEPALIVE keeps these functions exported for the page's script even where no C++ code calls
// them. Each one ignores calls while no player exists, so events before construction or after
// destruction do nothing.
EMSCRIPTEN_KEEPALIVE void tvk_frame(double now_ms)
{
    if (g_player)
        g_player->frame(now_ms);
}
EMSCRIPTEN_KEEPALIVE void tvk_wake()
{
    if (g_player)
        g_player->wake();
}
EMSCRIPTEN_KEEPALIVE void tvk_pointer(int phase, float x, float y)
{
    if (g_player)
        g_player->pointer(phase, x, y);
}
EMSCRIPTEN_KEEPALIVE void tvk_wheel(float dy)
{
    if (g_player)
        g_player->wheel(dy);
}
EMSCRIPTEN_KEEPALIVE void tvk_key(int key)
{
    if (g_player)
        g_player->key(key);
}
EMSCRIPTEN_KEEPALIVE void tvk_back()
{
    if (g_player)
        g_player->back();
}
EMSCRIPTEN_KEEPALIVE void tvk_field_text(const char* utf8)
{
    if (g_player)
        g_player->field_text(utf8);
}
EMSCRIPTEN_KEEPALIVE void tvk_field_blur()
{
    if (g_player)
        g_player->field_blur();
}
EMSCRIPTEN_KEEPALIVE void tvk_dialog_answer(int index)
{
    if (g_player)
        g_player->dialog_answer(index);
}
EMSCRIPTEN_KEEPALIVE void tvk_storage_done(int serial, const char* error)
{
    if (g_player)
        g_player->storage_done(serial, error);
}
EMSCRIPTEN_KEEPALIVE void tvk_online()
{
    if (g_player)
        g_player->online();
}
}

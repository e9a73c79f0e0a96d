#include "platform/engine/host_loop.h"

#include "platform/engine/engine.h"
#include "platform/io/services.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/widgets.h"

#include <algorithm>

namespace tavrosk {

double HostLoop::frame_delta(double elapsed, double slept)
{
    elapsed = std::max(elapsed, 0.0);
    slept = std::clamp(slept, 0.0, elapsed);
    return std::min(elapsed - slept, longest_stall) + slept;
}

HostLoop::HostLoop(Engine& engine, HostWindow& window)
    : m_engine(engine)
    , m_window(window)
    , m_last_scene(engine.scene())
{
}

double HostLoop::begin(double now, double slept)
{
    const double elapsed = m_frame_start < 0 ? -1 : now - m_frame_start;
    m_frame_start = now;
    return elapsed < 0 ? 1.0 / 60 : frame_delta(elapsed, slept);
}

void HostLoop::run_frame(double dt)
{
    m_engine.run_frame(dt);
    // A new scene ends the old one's objects, and with them the sounds they were playing.
    if (m_engine.scene() != m_last_scene) {
        m_last_scene = m_engine.scene();
        if (AudioService* audio = m_engine.audio())
            audio->stop_all();
    }
    m_window.present();
    // A dialog asked for in the frame is shown after it; what its answers run happens outside
    // a frame.
    if (DialogService* dialogs = m_engine.dialogs(); dialogs && dialogs->present_pending())
        m_window.uncovered();
    if (TextInput* focused = m_engine.events().focused_input()) {
        Rect r = layout::screen_rect(focused->object());
        m_window.text_field(focused, { r.x, m_engine.screen_size().y - r.y - r.h, r.w, r.h });
    } else {
        m_window.text_field(nullptr, {});
    }
}

} // namespace tavrosk

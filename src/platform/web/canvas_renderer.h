#pragma once

#include "platform/io/services.h"
#include "platform/render/frame_recorder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

namespace tavrosk::web {

// Draws the current scene on the page's canvas (Canvas 2D) in device pixels. The recorder says
// what changed; only those regions are drawn again, and a frame that changed nothing draws
// nothing. Texts use the bundled DejaVu font, which the page loads before the app starts.
class CanvasRenderer final : public Renderer, private DrawBackend {
public:
    CanvasRenderer() = default;
    CanvasRenderer(const CanvasRenderer&) = delete;
    CanvasRenderer& operator=(const CanvasRenderer&) = delete;

    void resize(int width, int height);
    void draw(Engine& engine) override;
    void invalidate() { m_recorder.invalidate(); }
    bool changed() const { return m_recorder.changed(); }
    std::uint32_t next_change_ticks() const { return m_recorder.next_change_ticks(); }
    const std::vector<DrawnObject>& drawn_objects() const { return m_recorder.drawn_objects(); }

private:
    struct Kept {
        unsigned id = 0;
        int w = 0;
        int h = 0;
        unsigned long used = 0;
    };
    struct Upload {
        std::weak_ptr<Texture> source;
        unsigned id = 0;
        std::uint64_t version = 0;
        std::uint64_t serial = 0;
    };

    ImageId shape(int w, int h, int radius, int ring) override;
    ImageId white() override;
    ImageId sprite(const std::string& path, Size& size) override;
    ImageId text(const std::string& utf8, int px, bool bold, int wrap, TextAlign align, Size& size) override;
    int text_width(const std::string& utf8, int px, bool bold) override;
    ImageId upload(const std::shared_ptr<Texture>& texture, std::uint64_t& serial) override;
    std::uint32_t ticks() override;
    void replay(const std::vector<DrawBox>& boxes, const std::vector<DrawCall>& calls,
        const std::vector<DrawBox>& where) override;
    void end_frame(unsigned long frame) override;

    FrameRecorder m_recorder;
    unsigned m_white = 0;
    unsigned long m_frame = 0;
    std::uint64_t m_uploads_made = 0;
    std::map<std::tuple<int, int, int, int>, Kept> m_shapes;
    std::map<std::string, Kept> m_sprites; // w, h 0: still loading
    std::unordered_map<std::string, Kept> m_texts;
    std::map<const Texture*, Upload> m_uploads;
};

} // namespace tavrosk::web

#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"
#include "platform/render/frame_recorder.h"
#include "platform/scene/scene.h"
#include "platform/ui/layout.h"
#include "support/engine_on.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace tavrosk;

namespace {

// Glyphs of 0.6 px wide, lines 1.2 px tall; wraps at spaces and breaks a longer word where it
// meets the edge, as both platforms' text drawing does. Remembers the size each text was drawn at
// last.
struct EvenBackend final : DrawBackend {
    std::map<std::string, int> last_px;

    static int width(std::size_t chars, int px) { return static_cast<int>(chars * px * 6 / 10); }
    ImageId shape(int, int, int, int) override { return 1; }
    ImageId white() override { return 1; }
    ImageId sprite(const std::string&, Size&) override { return 0; }
    ImageId text(const std::string& utf8, int px, bool, int wrap, TextAlign, Size& size) override
    {
        last_px[utf8] = px;
        std::vector<std::size_t> lines { 0 };
        std::size_t word = 0;
        auto place = [&](std::size_t chars) {
            std::size_t& line = lines.back();
            std::size_t with = line ? line + 1 + chars : chars;
            if (line && width(with, px) > wrap)
                lines.push_back(chars);
            else
                line = with;
            while (width(lines.back(), px) > wrap && lines.back() > 1) {
                std::size_t fit = std::max<std::size_t>(1, std::size_t(wrap) * 10 / 6 / std::size_t(px));
                std::size_t rest = lines.back() - fit;
                lines.back() = fit;
                lines.push_back(rest);
            }
        };
        for (char c : utf8 + ' ')
            if (c == ' ') {
                if (word)
                    place(word);
                word = 0;
            } else {
                ++word;
            }
        std::size_t widest = *std::max_element(lines.begin(), lines.end());
        size = { width(widest, px), static_cast<int>(lines.size()) * px * 12 / 10 };
        return 2;
    }
    int text_width(const std::string& utf8, int px, bool) override { return width(utf8.size(), px); }
    ImageId upload(const std::shared_ptr<Texture>&, std::uint64_t&) override { return 0; }
    std::uint32_t ticks() override { return 0; }
    void replay(const std::vector<DrawBox>&, const std::vector<DrawCall>&, const std::vector<DrawBox>&) override { }
};

} // namespace

TEST(FrameRecorder, LabelsShrinkUntilTheirTextFitsTheirBox)
{
    struct Case {
        const char* text;
        int w, h, font;
        int smallest, largest; // the size it is drawn at
    } cases[] = {
        { "Short", 600, 100, 50, 50, 50 }, // fits as it is
        { "Two short words", 300, 200, 50, 50, 50 }, // wraps onto lines the box holds
        { "segunda-feira", 300, 100, 60, 33, 35 }, // one word wider than its card
        { "joao.silva@alunos.tavrosk.example", 960, 120, 56, 42, 44 }, // an address
        { "spinning top", 200, 60, 50, 23, 25 }, // one line, or two, but inside the card
        // Too long to shrink readably onto one line: broken where it meets the edge, at the
        // largest size whose lines the box holds.
        { "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzab", 300, 200, 56, 28, 28 },
    };
    std::string labels;
    for (const Case& c : cases)
        labels += std::string(labels.empty() ? "" : ",") + R"({"name": ")" + c.text + R"(", "rect": {"size": [)"
            + std::to_string(c.w) + ", " + std::to_string(c.h) + R"(]}, "label": {"text": ")" + c.text
            + R"(", "size": )" + std::to_string(c.font) + "}}";
    test::TempDir dir;
    Registry registry;
    std::string error;
    auto engine = test::engine_on(registry, dir,
        { { "one", R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [)" + labels + "]}]}" } },
        error);
    ASSERT_TRUE(engine) << error;
    engine->set_screen_size(1080, 1920);
    engine->run_frame(1.0 / 60);
    FrameRecorder recorder;
    recorder.resize(1080, 1920);
    EvenBackend backend;
    recorder.draw(*engine, backend);

    for (const Case& c : cases) {
        const Object* label = engine->scene()->find_path(std::string("Canvas/") + c.text);
        ASSERT_TRUE(label) << c.text;
        const auto& drawn = recorder.drawn_objects();
        auto it
            = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnObject& d) { return d.object.get() == label; });
        ASSERT_NE(it, drawn.end()) << c.text;
        Rect box = layout::screen_rect(*label);
        box.y = 1920 - box.y - box.h; // the recorder's rectangles are y down
        Rect t = it->text;
        EXPECT_GT(t.w, 0) << c.text;
        // Inside the box; one made smaller keeps a margin at the sides.
        float margin = c.smallest < c.font ? box.w * 0.03f : -0.5f;
        EXPECT_TRUE(t.x >= box.x + margin && t.y >= box.y - 0.5f && t.x + t.w <= box.x + box.w - margin
            && t.y + t.h <= box.y + box.h + 0.5f)
            << c.text << ": " << t.w << " x " << t.h << " in " << box.w << " x " << box.h;
        int px = backend.last_px[c.text];
        EXPECT_GE(px, c.smallest) << c.text;
        EXPECT_LE(px, c.largest) << c.text;
    }
}

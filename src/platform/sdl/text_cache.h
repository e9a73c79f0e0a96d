#pragma once

#include "platform/ui/widgets.h"

#include <map>
#include <string>
#include <unordered_map>

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace tavrosk::sdl {

// Fonts by pixel size and the textures of rendered texts. Texts are rendered white and tinted
// when drawn, so a colour change (a button's pressed look) needs no new texture.
class TextCache {
public:
    struct Text {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        unsigned long used = 0;
    };

    TextCache(SDL_Renderer* renderer, const std::string& content_dir);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    bool ok() const { return !m_regular.empty(); }
    const std::string& font_path() const { return m_regular; }

    // wrap: the width in pixels to wrap at, 0 to break only at line breaks. Null for empty text
    // or when the font cannot render it.
    const Text* text(const std::string& utf8, int px, bool bold, int wrap, TextAlign align);
    // Width of one line of text, in pixels.
    int width(const std::string& utf8, int px, bool bold);
    // Drops the textures that no frame used for a while.
    void end_frame();

private:
    TTF_Font* font(int px, bool bold);

    SDL_Renderer* m_renderer;
    std::string m_regular;
    std::string m_bold;
    std::map<std::pair<int, bool>, TTF_Font*> m_fonts;
    std::unordered_map<std::string, Text> m_texts;
    unsigned long m_frame = 0;
};

// The first of the candidate font files that exists: the content folder's own, the source
// tree's, then the system's copy of DejaVu.
std::string find_font(const std::string& content_dir, const std::string& file);

} // namespace tavrosk::sdl

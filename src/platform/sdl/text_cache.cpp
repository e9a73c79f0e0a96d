/*
 * Turns strings into textures for an SDL renderer and keeps both the opened fonts and the rendered
 * texts for reuse. text() looks a string up under a key made of all its arguments; on a miss it
 * renders with a font from font() and stores the result, stamped with the current frame number.
 * end_frame() advances that number and drops entries whose stamp has grown old, so a pointer from
 * text() is good only until its entry goes.
 */
#include "platform/sdl/text_cache.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <filesystem>

namespace tavrosk::sdl {

std::string find_font(const std::string& content_dir, const std::string& file)
{
    const std::string candidates[] = {
        content_dir + "/fonts/" + file,
        std::string(TAVROSK_CONTENT_DIR) + "/fonts/" + file,
        "/usr/share/fonts/truetype/dejavu/" + file,
    };
    std::error_code ec;
    for (const auto& c : candidates)
        if (std::filesystem::is_regular_file(c, ec))
            return c;
    return {};
}

TextCache::TextCache(SDL_Renderer* renderer, const std::string& content_dir)
    : m_renderer(renderer)
    , m_regular(find_font(content_dir, "DejaVuSans.ttf"))
    , m_bold(find_font(content_dir, "DejaVuSans-Bold.ttf"))
{
    if (m_bold.empty())
        m_bold = m_regular;
}

// Has to run while the renderer and SDL_ttf are still up, since it hands textures and fonts back
// to them.
TextCache::~TextCache()
{
    for (auto& [key, t] : m_texts)
        SDL_DestroyTexture(t.texture);
    for (auto& [key, f] : m_fonts)
        if (f)
            TTF_CloseFont(f);
}

TTF_Font* TextCache::font(int px, bool bold)
{
    auto key = std::make_pair(px, bold);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end())
        return it->second;
    TTF_Font* f = m_regular.empty() ? nullptr : TTF_OpenFont((bold ? m_bold : m_regular).c_str(), px);
    if (f)
        TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    // A failed open is stored as null too, so the same size and weight is not tried again on each
    // call.
    m_fonts[key] = f;
    return f;
}

const TextCache::Text* TextCache::text(const std::string& utf8, int px, bool bold, int wrap, TextAlign align)
{
    if (utf8.empty() || px <= 0)
        return nullptr;
    std::string key = utf8;
    key += '\x1f';
    // The letter keeps the numbers apart: size 24, bold, wrap 300 gives 24b300, then one character
    // for the alignment.
    key += std::to_string(px) + (bold ? "b" : "r") + std::to_string(wrap) + char('0' + int(align));
    auto it = m_texts.find(key);
    if (it != m_texts.end()) {
        it->second.used = m_frame;
        return &it->second;
    }
    TTF_Font* f = font(px, bold);
    if (!f)
        return nullptr;
    // Alignment is a state of the font, which texts of one size and weight share, so it is set
    // before each render.
    TTF_SetFontWrappedAlign(f,
        align == TextAlign::Left        ? TTF_WRAPPED_ALIGN_LEFT
            : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                        : TTF_WRAPPED_ALIGN_CENTER);
    SDL_Color white { 255, 255, 255, 255 };
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, utf8.c_str(), white, static_cast<Uint32>(wrap > 0 ? wrap : 0));
    if (!s)
        return nullptr;
    Text t;
    t.texture = SDL_CreateTextureFromSurface(m_renderer, s);
    t.width = s->w;
    t.height = s->h;
    t.used = m_frame;
    SDL_FreeSurface(s);
    if (!t.texture)
        return nullptr;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
    return &(m_texts[key] = t);
}

int TextCache::width(const std::string& utf8, int px, bool bold)
{
    TTF_Font* f = font(px, bold);
    int w = 0, h = 0;
    if (!f || utf8.empty() || TTF_SizeUTF8(f, utf8.c_str(), &w, &h) != 0)
        return 0;
    return w;
}

void TextCache::end_frame()
{
    ++m_frame;
    if (m_frame % 60 != 0)
        return;
    // Texts of a screen left behind (or of an input being typed into) go after two seconds.
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        // An entry last used at frame 100 survives the sweep at 180 (80 frames old) and goes at
        // 240 (140).
        if (m_frame - it->second.used > 120) {
            SDL_DestroyTexture(it->second.texture);
            it = m_texts.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace tavrosk::sdl

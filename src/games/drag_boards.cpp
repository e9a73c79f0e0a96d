/*
 * Runs boards on which pictures are dragged to fixed places, with a table row deciding the names,
 * counts and extras of each board. Pointer events or the named operations move a picture while its
 * gate is open; letting go either hides it, shows its mark and shuts the gate, or sends it home.
 * The marks are the board's only record of progress: the frame step watches them and shows the
 * current screen's button once all four are visible. Changing the screen hides them again, so the
 * next one starts unfinished.
 */
#include "games/drag_boards.h"
#include "platform/behaviours/registry.h"

#include "platform/engine/engine.h"
#include "platform/scene/scene.h"

#include <cmath>
#include <string>

namespace tavrosk {

using namespace activity;

namespace {
// The first name has no number and the second has 2: index 0 gives "Image", 1 gives "Image2", 4
// gives "Image5".
std::string picture_name(int i) { return i == 0 ? "Image" : "Image" + std::to_string(i + 1); }
std::string numbered(const char* base, int i) { return i == 0 ? base : base + std::to_string(i + 1); }
} // namespace

const std::vector<BoardRow>& DragBoard::rows()
{
    // Static because each board keeps a reference to its row, which must outlive it. In the first
    // row, Image3 belongs on placeHolder1, returns to drop3 and shows mark 0, which is dragged1.
    static const std::vector<BoardRow> table {
        { "touch",
            { {
                { "Image3", "placeHolder1", "drop3", 0 }, // dropTouch
                { "Image4", "placeHolder2", "drop2", 1 }, // dropTouch2
                { "Image2", "placeHolder3", "drop1", 2 }, // dropTouch3
                { "Image", "placeHolder4", "drop4", 3 }, // dropTouch4
            } },
            5, true },
        { "drags",
            { {
                { "Image", "placeHolder2", "drop1", 1 },
                { "Image2", "placeHolder4", "drop2", 3 },
                { "Image3", "placeHolder3", "drop3", 2 },
                { "Image4", "placeHolder1", "drop4", 0 },
            } },
            4, false },
    };
    return table;
}

namespace {
using DragOp = void (DragBoard::*)();
// Template arguments must be compile-time constants, so the loops in describe pick from these
// tables by index. A row with more than five pictures would need more entries here and a larger
// touche array.
constexpr DragOp drag_ops[] = { &DragBoard::dragTouch<0>, &DragBoard::dragTouch<1>, &DragBoard::dragTouch<2>,
    &DragBoard::dragTouch<3>, &DragBoard::dragTouch<4> };
constexpr DragOp drop_ops[]
    = { &DragBoard::dropTouch<0>, &DragBoard::dropTouch<1>, &DragBoard::dropTouch<2>, &DragBoard::dropTouch<3> };
} // namespace

void DragBoard::describe(Binder<DragBoard>& b, const BoardRow* row)
{
    b.field("scenes", &DragBoard::scenes).required(screen_count);
    b.field("buttons", &DragBoard::buttons).required(screen_count);
    // The two kinds of board bind different fields: one has sentences to hide, the other has the
    // next object, the end step and changeTela.
    if (!row->screen_change)
        b.field("frases", &DragBoard::frases).required(screen_count);
    for (int i = 0; i < 4; ++i)
        b.field("dragged" + std::to_string(i + 1), &DragBoard::dragged, static_cast<std::size_t>(i)).required();
    for (int i = 0; i < row->pictures; ++i) {
        b.field(i == 0 ? "touche" : numbered("touche", i), &DragBoard::touche, static_cast<std::size_t>(i));
        b.op(numbered("dragTouch", i).c_str(), drag_ops[i]);
    }
    for (int i = 0; i < 4; ++i)
        b.op(numbered("dropTouch", i).c_str(), drop_ops[i]);
    if (row->screen_change)
        b.field("next", &DragBoard::next)
            .required()
            .field("jg7", &DragBoard::jg7)
            .required()
            .op("changeTela", &DragBoard::changeTela);
}

void DragBoard::start()
{
    // The gates open only here: a later screen's pictures are dragged through that screen's own
    // board, which starts when the screen is first shown.
    for (int i = 0; i < m_row.pictures; ++i)
        touche[static_cast<std::size_t>(i)] = true;
}

Vec2 DragBoard::pointer() const { return engine().input().pointer_position(); }

// Returns -1 for a name that is not one of this board's pictures; drag_to accepts that value and
// ignores it.
int DragBoard::picture_index(const Object& o) const
{
    for (int i = 0; i < m_row.pictures; ++i)
        if (o.name() == picture_name(i))
            return i;
    return -1;
}

void DragBoard::drag_to(int picture, Vec2 at)
{
    // The range is tested before the gate is read, since a negative index would fall outside the
    // array.
    if (picture < 0 || picture >= m_row.pictures || !touche[static_cast<std::size_t>(picture)])
        return;
    if (Object* o = scene().find(picture_name(picture)))
        o->set_position({ at.x, at.y, 0 });
}

void DragBoard::drop(int placement)
{
    const Placement& p = m_row.placements[static_cast<std::size_t>(placement)];
    Scene& s = scene();
    Object* place = s.find(p.place);
    Object* home = s.find(p.home);
    Object* picture = s.find(p.picture);
    if (!place || !home || !picture)
        return;
    Vec3 a = picture->position(), b = place->position();
    float distance = std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
    // The limit itself is outside: 30 across and 40 up is exactly 50 and goes home, while 30 and
    // 39 is about 49.2 and is accepted. Depth counts in the distance too.
    if (distance < place_radius) {
        picture->set_position(b);
        picture->set_shown(false);
        show(dragged[static_cast<std::size_t>(p.mark)]);
        // The gate is found by the picture's name because row and picture numbers differ: row 0 of
        // the touch board is Image3, whose gate is index 2. Shutting it stops later drags of a
        // picture already placed.
        if (int i = picture_index(*picture); i >= 0)
            touche[static_cast<std::size_t>(i)] = false;
    } else {
        picture->set_position(home->position());
    }
}

// The picture a drag holds: the pressed object or the nearest of its parents named as a picture.
// The drag's own target is the board's object, which holds the pictures. It is taken when the
// drag begins, since the picture then moves away from the press point.
const Object* DragBoard::held_picture(const PointerEventData& data) const
{
    for (const Object* o = data.pressed.get(); o && o != &object(); o = o->parent())
        if (picture_index(*o) >= 0)
            return o;
    return nullptr;
}

void DragBoard::on_begin_drag(const PointerEventData& data)
{
    const Object* o = held_picture(data);
    // A drag that begins off the pictures clears the held one, so the moves and the release that
    // follow do nothing.
    m_held = o ? o->ref() : ObjectRef();
}

void DragBoard::on_drag(const PointerEventData& data)
{
    if (const Object* o = m_held.get())
        drag_to(picture_index(*o), data.position);
}

void DragBoard::on_end_drag(const PointerEventData&)
{
    const Object* o = m_held.get();
    // Cleared before the drop is judged, so no picture stays held whichever way that ends.
    m_held.reset();
    if (!o)
        return;
    // A picture without a row, such as Image5 on the touch board, stays where it was let go.
    for (std::size_t r = 0; r < m_row.placements.size(); ++r)
        if (o->name() == m_row.placements[r].picture)
            drop(static_cast<int>(r));
}

void DragBoard::frame()
{
    bool all = true;
    for (const auto& mark : dragged)
        all = all && is_shown(mark);
    // Repeated each frame until the last mark shows, so next stays hidden even if something else
    // shows it meanwhile.
    if (!all) {
        if (m_row.screen_change)
            hide(next);
        return;
    }
    int k = first_shown(scenes, screen_count);
    if (k < 0)
        return;
    if (!m_row.screen_change)
        if (const ObjectRef* sentence = entry(frases, k))
            hide(*sentence);
    if (const ObjectRef* button = entry(buttons, k))
        show(*button);
}

void DragBoard::changeTela()
{
    int k = first_shown(scenes, screen_count);
    if (k < 0)
        return;
    hide(scenes[static_cast<std::size_t>(k)]);
    // Without this the frame step would take the following screen for finished and show its button
    // at once.
    for (const auto& mark : dragged)
        hide(mark);
    // From screen index 0 this shows index 1; from index 4 there is none left, and the game's end
    // step runs instead.
    if (k + 1 < screen_count) {
        if (const ObjectRef* following = entry(scenes, k + 1))
            show(*following);
    } else if (jg7) {
        jg7->placar_final();
    }
}

} // namespace tavrosk

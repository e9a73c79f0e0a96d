#pragma once

#include "games/step_through.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/pointer.h"

#include <array>
#include <vector>

namespace tavrosk {

// One row of a board's placement table: the picture, the place it must reach, the home it goes
// back to and the mark its placement shows (dragged1 .. dragged4, as 0 .. 3).
struct Placement {
    const char* picture;
    const char* place;
    const char* home;
    int mark;
};

// How the two drag boards differ.
struct BoardRow {
    const char* name;
    std::array<Placement, 4> placements; // dropTouch .. dropTouch4
    int pictures; // pictures that can be dragged: "Image" .. "Image<N>" (dragTouch ..)
    bool screen_change; // touch: changeTela, next, and the step-through game's end step
};

// A drag board: pictures dragged onto their places on up to five screens. The board takes the
// drag events of the pictures below it (it is their pointer handler), so the scene puts it on
// the screen object that holds them; the drag and drop operations can also be called by name.
class DragBoard : public Behaviour, public PointerHandler {
public:
    static constexpr int screen_count = 5;
    static constexpr float place_radius = 50;
    static const std::vector<BoardRow>& rows();
    static void describe(Binder<DragBoard>& b, const BoardRow* row);

    explicit DragBoard(const BoardRow* row)
        : m_row(*row)
    {
    }

    std::vector<ObjectRef> scenes;
    std::vector<ObjectRef> buttons;
    std::vector<ObjectRef> frases; // drags
    std::array<ObjectRef, 4> dragged; // dragged1 .. dragged4
    ObjectRef next; // touch
    std::array<bool, 5> touche {}; // touche, touche2 .. touche5: drag gates of the pictures
    Ref<jogo7> jg7; // touch

    void start() override;
    void frame() override;
    void changeTela();

    // Moves picture i (0-based) to the pointer while its gate is open.
    template <int I> void dragTouch() { drag_to(I, pointer()); }
    // Drops by row i of the placement table.
    template <int I> void dropTouch() { drop(I); }

    unsigned pointer_events() const override { return BeginDrag | Drag | EndDrag; }
    void on_begin_drag(const PointerEventData& data) override;
    void on_drag(const PointerEventData& data) override;
    void on_end_drag(const PointerEventData& data) override;

    const BoardRow& row() const { return m_row; }

private:
    Vec2 pointer() const;
    void drag_to(int picture, Vec2 at);
    void drop(int placement);
    int picture_index(const Object& o) const;
    const Object* held_picture(const PointerEventData& data) const;

    const BoardRow& m_row;
    ObjectRef m_held; // the picture being dragged
};

} // namespace tavrosk

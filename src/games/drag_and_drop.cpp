/*
 * Runs dragging items between the cells of a board and judging where they land. An item that
 * starts a drag records itself, its source cell and a floating icon in one shared record, then
 * raises the start signal, on which subscribed cells stop their items from catching the pointer. A
 * drop is handled by the cell under the pointer, which asks receivers on its object and parents
 * for permission and then places, swaps or refuses. The drop has to come before the end of the
 * drag, because ending it discards the icon and clears the record the drop reads. Clearing the
 * dragged item also releases the routines that wait to send the end notice.
 */
#include "games/drag_and_drop.h"

#include "platform/engine/engine.h"
#include "platform/scene/scene.h"

#include <algorithm>

namespace tavrosk {

namespace {

// The cool-colours row of the colour board: any of its three colours is right in any of its
// three cells, so these drops count as right whatever their drop names say.
constexpr const char* any_colour_cells[] = { "drop2", "drop3", "drop6" };
constexpr const char* any_colour_items[] = { "verde", "azul", "roxo" };

// The array is taken by reference so that its length N is deduced and a list can grow without a
// count to keep in step. Names must match exactly, case included.
template <std::size_t N> bool named_one_of(const Object& o, const char* const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return o.name() == n; });
}

// Gone at the end of the frame, and out of the cell at once, so that the cell's next look for
// its item does not find it.
void discard(Object& o)
{
    o.set_shown(false);
    o.set_parent(nullptr, false);
    o.scene().destroy(o);
}

void place_in(DragAndDropItem& item, DragAndDropCell& cell)
{
    // The parent is set first because the zero position is relative to it: the item lands on the
    // origin of its new cell, not of its old one. The raycast is switched back on since the start
    // of a drag may have switched it off.
    item.object().set_parent(&cell.object(), false);
    item.object().set_local_position({ 0, 0, 0 });
    item.MakeRaycast(true);
}

const char* trigger_name(TriggerType t)
{
    // Indexed by the enum's value, so the order must follow TriggerType: ItemAdded is 2 and picks
    // the third name. A new trigger type needs an entry here, or the lookup runs past the end.
    static const char* names[] = { "DropRequest", "DropEventEnd", "ItemAdded", "ItemWillBeDestroyed" };
    return names[static_cast<int>(t)];
}

} // namespace

// --- ItemDragSignal ---

void ItemDragSignal::subscribe(const void* owner, std::function<void(DragAndDropItem&)> callback)
{
    // Dropping the owner's earlier entry first keeps one callback per owner, so a cell that is
    // enabled twice is still told once.
    unsubscribe(owner);
    m_callbacks.emplace_back(owner, std::move(callback));
}

void ItemDragSignal::unsubscribe(const void* owner)
{
    std::erase_if(m_callbacks, [&](const auto& c) { return c.first == owner; });
}

void ItemDragSignal::raise(DragAndDropItem& item) const
{
    auto callbacks = m_callbacks; // a callback may subscribe or leave
    // Walks the copy but asks the live list before calling: an owner that left during this raise
    // is skipped, which matters when a callback destroys another subscriber. An owner that joins
    // during the raise is first called at the next one.
    for (const auto& entry : callbacks)
        if (std::any_of(m_callbacks.begin(), m_callbacks.end(), [&](const auto& c) { return c.first == entry.first; }))
            entry.second(item);
}

// --- DragAndDropItem ---

void DragAndDropItem::describe(Binder<DragAndDropItem>& b)
{
    b.field("dropName", &DragAndDropItem::dropName).field("audioClip", &DragAndDropItem::audioClip);
}

DragAndDropItem::Shared& DragAndDropItem::shared()
{
    static Shared s;
    return s;
}

void DragAndDropItem::created()
{
    // The first item to get here builds the drag layer, and later ones return early while the
    // shared reference is set, so items share one canvas instead of stacking their own.
    Shared& s = shared();
    if (s.canvas)
        return;
    Object& layer = scene().add_root(canvasName);
    auto& canvas = layer.add<Canvas>();
    canvas.overlay = true;
    canvas.sorting_order = canvasSortOrder;
    layer.rect();
    s.canvas = layer.ref();
}

void DragAndDropItem::on_disable()
{
    // An item disabled in the middle of its own drag ends it here, or the icon and the shared
    // record would stay behind. Empty event data will do, since on_end_drag ignores its argument.
    if (shared().draggedItem.get() == this)
        on_end_drag({});
}

void DragAndDropItem::on_begin_drag(const PointerEventData& data)
{
    Shared& s = shared();
    // Returning before the record is written is enough to cancel the whole drag: on_drag and
    // on_end_drag both compare draggedItem with this item and do nothing for one that was not
    // recorded.
    if (s.dragDisabled)
        return;
    // Looked up now because a drop may move the item to another cell before the drag ends. A loose
    // item has no cell, and its source stays an empty reference.
    DragAndDropCell* cell = GetCell();
    s.sourceCell = cell ? cell->object().ref_to<DragAndDropCell>() : Ref<DragAndDropCell>();
    s.draggedItem = object().ref_to<DragAndDropItem>();
    auto* picture = object().get<Picture>();
    // Read before the tint below overwrites it, because the icon takes its red, green and blue
    // from here.
    Color look = picture ? picture->color : Color {};
    if (picture)
        picture->color = hidden_tint;
    if (Object* layer = s.canvas.get()) {
        Object& icon = layer->add_child("Icon");
        auto& p = icon.add<Picture>();
        p.sprite = picture ? picture->sprite : std::string();
        // Alpha is forced to 1, so the icon is opaque even when the item's own colour is partly
        // transparent.
        p.color = { look.r, look.g, look.b, 1 };
        p.preserve_aspect = picture && picture->preserve_aspect;
        p.raycast_target = false; // the drop must find the cell under the pointer, not the icon
        RectLayout& r = icon.rect();
        // With the pivot in the middle, the position taken from the pointer is the icon's centre
        // and not a corner.
        r.pivot = r.anchor_min = r.anchor_max = { 0.5f, 0.5f };
        // The layer is scaled like the board, so half the item's own size is half its look.
        Vec2 size = object().rect_size();
        // An item of 120 by 80 gets an icon of 60 by 40.
        r.size = { size.x / 2, size.y / 2 };
        icon.set_position({ data.position.x, data.position.y, 0 });
        s.icon = icon.ref();
    }
    // Raised last, since the cells' handlers read the shared record: a drop-only source cell hides
    // the icon, which must exist by then.
    s.OnItemDragStartEvent.raise(*this);
}

void DragAndDropItem::on_drag(const PointerEventData& data)
{
    if (Object* icon = shared().icon.get(); icon && shared().draggedItem.get() == this)
        icon->set_position({ data.position.x, data.position.y, 0 });
}

// Only the item being dragged ends a drag: another item disabled meanwhile leaves it alone.
void DragAndDropItem::on_end_drag(const PointerEventData&)
{
    // The order matters. The signal goes out while the record is still filled, so listeners can
    // read the item, icon and source; the resets follow. Clearing draggedItem also makes a second
    // call for the same drag return at once, for instance when the item is disabled after a normal
    // end.
    Shared& s = shared();
    if (s.draggedItem.get() != this)
        return;
    // Puts back a fixed tint. The colour read when the drag began went to the icon and was not
    // kept.
    if (auto* picture = object().get<Picture>())
        picture->color = shown_tint;
    if (Object* icon = s.icon.get())
        discard(*icon);
    s.OnItemDragEndEvent.raise(*this);
    s.draggedItem.reset();
    s.icon.reset();
    s.sourceCell.reset();
}

void DragAndDropItem::MakeRaycast(bool condition)
{
    if (auto* picture = object().get<Picture>())
        picture->raycast_target = condition;
}

// Climbs from the parent, so the nearest enclosing cell wins and the item's own object is not
// looked at. Returns null for a loose item, and for a discarded one at once, because discard
// clears the parent.
DragAndDropCell* DragAndDropItem::GetCell() const
{
    for (Object* p = object().parent(); p; p = p->parent())
        if (auto* cell = p->get<DragAndDropCell>())
            return cell;
    return nullptr;
}

// --- DragAndDropCell ---

void DragAndDropCell::describe(Binder<DragAndDropCell>& b)
{
    b.field("dargOK", &DragAndDropCell::dargOK)
        .field("cellType", &DragAndDropCell::cellType)
        .field("empty", &DragAndDropCell::empty)
        .field("full", &DragAndDropCell::full)
        .field("unlimitedSource", &DragAndDropCell::unlimitedSource)
        .field("whatIsMyDrop", &DragAndDropCell::whatIsMyDrop)
        .field("myDadItem", &DragAndDropCell::myDadItem);
}

DragAndDropCell::~DragAndDropCell()
{
    // The callbacks capture this cell's address and the signals are static, so they outlive it; an
    // entry left behind would be called on a destroyed cell. Leaving twice, here and in
    // on_disable, is harmless.
    auto& s = DragAndDropItem::shared();
    s.OnItemDragStartEvent.unsubscribe(this);
    s.OnItemDragEndEvent.unsubscribe(this);
}

void DragAndDropCell::on_enable()
{
    auto& s = DragAndDropItem::shared();
    s.OnItemDragStartEvent.subscribe(this, [this](DragAndDropItem& item) { drag_started(item); });
    s.OnItemDragEndEvent.subscribe(this, [this](DragAndDropItem& item) { drag_ended(item); });
    // Reads the hierarchy before the tint is chosen, since the background colour depends on
    // myDadItem.
    UpdateMyItem();
    UpdateBackgroundState();
}

void DragAndDropCell::on_disable()
{
    auto& s = DragAndDropItem::shared();
    s.OnItemDragStartEvent.unsubscribe(this);
    s.OnItemDragEndEvent.unsubscribe(this);
    // Ends the waiting NotifyOnDragEnd routines as well, so a cell disabled in mid-drag sends no
    // DropEventEnd for its requests.
    stop_all_routines();
}

// While an item is dragged, the items in the cells let the pointer through to the cells; an item
// cannot leave a drop-only cell, so its icon does not show.
void DragAndDropCell::drag_started(DragAndDropItem& item)
{
    UpdateMyItem();
    DragAndDropItem* mine = myDadItem.get();
    if (!mine)
        return;
    mine->MakeRaycast(false);
    // Hiding the icon does more than change the look: Drop tests whether the icon is shown before
    // it considers any cell type, so this also keeps the item from being placed elsewhere.
    if (mine == &item && cellType == CellType::DropOnly)
        if (Object* icon = DragAndDropItem::shared().icon.get())
            icon->set_shown(false);
}

void DragAndDropCell::drag_ended(DragAndDropItem&)
{
    // Looked up again because a drop during this drag may have put a different item here, and it
    // is that one which must catch the pointer again.
    UpdateMyItem();
    if (DragAndDropItem* mine = myDadItem.get())
        mine->MakeRaycast(true);
    UpdateBackgroundState();
}

void DragAndDropCell::Drop()
{
    auto& s = DragAndDropItem::shared();
    // No icon means no drag is under way, for example when Drop is called from code, and the cell
    // is left as it is.
    Object* icon = s.icon.get();
    if (!icon)
        return;
    DragAndDropItem* item = s.draggedItem.get();
    DragAndDropCell* source = s.sourceCell.get();
    // Letting go over the cell the item came from counts as no move, so no request is sent for it.
    // A loose item has a null source and passes this test.
    if (icon->shown() && item && source != this) {
        switch (cellType) {
        case CellType::DropOnly:
            drop_only(*item);
            break;
        case CellType::Swap:
            drop_swap(*item, source);
            break;
        case CellType::DragOnly:
            break;
        }
    }
    // An item dropped from outside every cell, and taken, leaves the board.
    if ((item = s.draggedItem.get()) && !item->GetCell() && dargOK) {
        engine().log().line("DESTROY");
        discard(item->object());
    }
    UpdateMyItem();
    UpdateBackgroundState();
}

// Judges the item by its drop name first and by the any-colour lists second, so a colour item
// whose drop name also fits takes the first branch, with its sound and board check. Receivers are
// asked before the judging, but their answer counts only at the end: placing needs both permission
// and a right match.
void DragAndDropCell::drop_only(DragAndDropItem& item)
{
    DropEventDescriptor desc = request(item, DragAndDropItem::shared().sourceCell.get(), this);
    engine().log().line(">>" + item.object().name() + "//" + object().name());
    if (whatIsMyDrop == item.dropName) {
        engine().log().line("CERTO!");
        // Set before the board is checked, because VerificaGame reads this flag on its listed
        // cells and would otherwise find the last one still open.
        dargOK = true;
        if (DragAndDropGame* game = DragAndDropGame::instance().get())
            game->VerificaGame(item.audioClip);
    } else if (named_one_of(object(), any_colour_cells) && named_one_of(item.object(), any_colour_items)) {
        engine().log().line("CERTO!");
        dargOK = true;
    } else {
        engine().log().line("Errado");
        dargOK = false;
    }
    if (desc.permission && dargOK)
        PlaceItem(&item);
}

// A true swap needs two Swap cells and an item already here, and then two permissions: one for the
// item coming in and one for the item going back. If just the second is refused, or the source is
// another type or none, PlaceItem brings the item in and discards what was here.
void DragAndDropCell::drop_swap(DragAndDropItem& item, DragAndDropCell* source)
{
    UpdateMyItem();
    DropEventDescriptor desc = request(item, source, this);
    if (!desc.permission)
        return;
    DragAndDropItem* mine = myDadItem.get();
    if (source && source->cellType == CellType::Swap && mine) {
        DropEventDescriptor back = request(*mine, this, source);
        if (back.permission)
            SwapItems(source, this);
        else
            PlaceItem(&item);
        return;
    }
    PlaceItem(&item);
}

// Sends a drop request and, once the drag is over, its end.
DropEventDescriptor DragAndDropCell::request(DragAndDropItem& item, DragAndDropCell* from, DragAndDropCell* to)
{
    DropEventDescriptor desc;
    desc.triggerType = TriggerType::DropRequest;
    desc.item = item.object().ref_to<DragAndDropItem>();
    desc.sourceCell = from ? from->object().ref_to<DragAndDropCell>() : Ref<DragAndDropCell>();
    desc.destinationCell = to ? to->object().ref_to<DragAndDropCell>() : Ref<DragAndDropCell>();
    desc.permission = true;
    // The descriptor goes by reference, so a receiver's refusal is in desc when the routine takes
    // its copy and when the caller reads it.
    send(desc);
    start_routine(NotifyOnDragEnd(desc));
    return desc;
}

// Climbs from the cell's object to the root. A refusal does not stop the climb, so receivers
// higher up still hear of the drop and can still change permission.
void DragAndDropCell::send(DropEventDescriptor& desc)
{
    for (Object* o = &object(); o; o = o->parent()) {
        // Receivers are gathered before any is called, because a receiver that adds or removes
        // components would disturb a loop running over the component list.
        std::vector<DropEventReceiver*> receivers;
        for (auto& c : o->components())
            if (auto* r = dynamic_cast<DropEventReceiver*>(c.get()))
                receivers.push_back(r);
        for (auto* r : receivers)
            r->OnSimpleDragAndDropEvent(desc);
    }
}

void DragAndDropCell::send_self(TriggerType type)
{
    DropEventDescriptor desc;
    desc.triggerType = type;
    desc.item = myDadItem;
    // Source and destination are both this cell, as nothing moves between cells here. The
    // permission left in the descriptor is not read afterwards.
    desc.sourceCell = desc.destinationCell = object().ref_to<DragAndDropCell>();
    send(desc);
}

// Takes the descriptor by value because the routine outlives the request that started it. A swap
// starts two of these, so its receivers get two end notices.
Routine DragAndDropCell::NotifyOnDragEnd(DropEventDescriptor desc)
{
    while (DragAndDropItem::shared().draggedItem)
        co_await end_of_frame();
    desc.triggerType = TriggerType::DropEventEnd;
    send(desc);
}

// Replaces whatever the cell holds and marks it right, whichever way the item came. The item must
// not already be in this cell, since DestroyItem would discard it before it is placed. With a null
// item only the background is refreshed.
void DragAndDropCell::PlaceItem(DragAndDropItem* item)
{
    if (item) {
        dargOK = true;
        DestroyItem();
        DragAndDropCell* from = item->GetCell();
        if (from && from->unlimitedSource) {
            // The source keeps its item; a copy of it, by the same name, comes here.
            Object& copy = scene().instantiate(item->object(), &object());
            // The any-colour rule compares object names, so a copy under another name would no
            // longer be accepted.
            copy.set_name(item->object().name());
            // From here on the copy is what gets placed, and the original stays under its source.
            item = copy.get<DragAndDropItem>();
            // The dragged item is hidden while it is dragged; its copy must not be.
            if (auto* picture = copy.get<Picture>())
                picture->color = DragAndDropItem::shown_tint;
        }
        place_in(*item, *this);
        myDadItem = item->object().ref_to<DragAndDropItem>();
    }
    UpdateBackgroundState();
}

void DragAndDropCell::AddItem(DragAndDropItem* item)
{
    if (!item)
        return;
    // Placing comes first because the notice below carries myDadItem, which must already be the
    // new item. Drops call PlaceItem directly and so send no ItemAdded.
    PlaceItem(item);
    send_self(TriggerType::ItemAdded);
}

void DragAndDropCell::DestroyItem()
{
    UpdateMyItem();
    if (DragAndDropItem* mine = myDadItem.get()) {
        // Sent before the discard, while receivers can still find the item in its cell.
        send_self(TriggerType::ItemWillBeDestroyed);
        discard(mine->object());
    }
    myDadItem.reset();
    UpdateBackgroundState();
}

// Also works when one cell is empty, where it becomes a plain move. Neither cell's dargOK is
// touched.
void DragAndDropCell::SwapItems(DragAndDropCell* firstCell, DragAndDropCell* secondCell)
{
    if (!firstCell || !secondCell)
        return;
    firstCell->UpdateMyItem();
    secondCell->UpdateMyItem();
    // Both items are read before either moves. After the first move the second cell holds two
    // items, and a lookup then could return the wrong one.
    DragAndDropItem* first = firstCell->GetItem();
    DragAndDropItem* second = secondCell->GetItem();
    if (first)
        place_in(*first, *secondCell);
    if (second)
        place_in(*second, *firstCell);
    for (DragAndDropCell* cell : { firstCell, secondCell }) {
        cell->UpdateMyItem();
        cell->UpdateBackgroundState();
    }
}

// Makes myDadItem follow the hierarchy, which is what really decides who holds an item. The first
// child with an item in or below it wins; with none the reference becomes empty.
void DragAndDropCell::UpdateMyItem()
{
    DragAndDropItem* found = nullptr;
    for (auto& c : object().children())
        if ((found = c->get_in_children<DragAndDropItem>()))
            break;
    myDadItem = found ? found->object().ref_to<DragAndDropItem>() : Ref<DragAndDropItem>();
}

void DragAndDropCell::UpdateBackgroundState()
{
    // Relies on myDadItem being current, so callers refresh or set it first.
    if (auto* picture = object().get<Picture>())
        picture->color = myDadItem ? full : empty;
}

// --- DragAndDropGame ---

void DragAndDropGame::describe(Binder<DragAndDropGame>& b)
{
    b.field("drops", &DragAndDropGame::drops)
        .field("audioSource", &DragAndDropGame::audioSource)
        .field("OnGameComplete", &DragAndDropGame::OnGameComplete);
}

Ref<DragAndDropGame>& DragAndDropGame::instance()
{
    static Ref<DragAndDropGame> game;
    return game;
}

void DragAndDropGame::created()
{
    // The board created last becomes the one that drops report to.
    instance() = object().ref_to<DragAndDropGame>();
    audioSource = object().ref_to<SoundSource>();
}

// Plays the clip, then looks for the first listed cell that is not right. An empty reference
// counts as not right, while an empty list counts as complete. Because dargOK starts as true, a
// listed cell holds the board open only if its data or a wrong drop sets it to false. A further
// call on a complete board invokes the event again.
void DragAndDropGame::VerificaGame(const std::string& clip)
{
    // An item without a sound of its own plays nothing (rather than the last one's again).
    if (SoundSource* s = audioSource.get(); s && !clip.empty()) {
        s->clip = clip;
        s->play();
    }
    for (const auto& cell : drops)
        if (!cell || !cell->dargOK) {
            engine().log().line("Jogo ainda não concluído");
            return;
        }
    engine().log().line("Jogo concluído");
    OnGameComplete.invoke();
}

// --- DummyControlUnit ---

void DummyControlUnit::describe(Binder<DummyControlUnit>& b)
{
    b.op("RemoveFirstItem", &DummyControlUnit::RemoveFirstItem);
}

void DummyControlUnit::OnSimpleDragAndDropEvent(DropEventDescriptor& desc)
{
    // A reference may be empty, as the source is for a loose item, and is then logged as "none". A
    // typical line reads "OnSimpleDragAndDropEvent DropRequest: azul from none to drop3".
    auto name = [](const auto& ref) { return ref ? ref->object().name() : std::string("none"); };
    engine().log().line(std::string("OnSimpleDragAndDropEvent ") + trigger_name(desc.triggerType) + ": "
        + name(desc.item) + " from " + name(desc.sourceCell) + " to " + name(desc.destinationCell)
        + (desc.permission ? "" : " (refused)"));
}

// Cells come in the order the scene is walked, which decides what the first free or first filled
// cell is for the two methods below.
std::vector<DragAndDropCell*> DummyControlUnit::cells() const
{
    std::vector<DragAndDropCell*> found;
    scene().walk([&](Object& o) {
        if (&o != &object() && o.is_descendant_of(object()))
            if (auto* cell = o.get<DragAndDropCell>())
                found.push_back(cell);
        return true;
    });
    return found;
}

// Stops at the first cell without an item. When all are taken nothing is copied, because the copy
// is made after a free cell is found.
void DummyControlUnit::AddItemInFreeCell(DragAndDropItem& item)
{
    for (DragAndDropCell* cell : cells()) {
        cell->UpdateMyItem();
        if (cell->GetItem())
            continue;
        // Made outside every cell, so that placing it neither takes it for the cell's old item
        // nor copies it again from an unlimited source.
        Object& copy = scene().instantiate(item.object(), nullptr);
        copy.set_name(item.object().name());
        cell->AddItem(copy.get<DragAndDropItem>());
        return;
    }
}

void DummyControlUnit::RemoveFirstItem()
{
    for (DragAndDropCell* cell : cells()) {
        cell->UpdateMyItem();
        if (cell->GetItem()) {
            // Goes through the cell, so receivers above it, this unit included, hear
            // ItemWillBeDestroyed before the item goes.
            cell->RemoveItem();
            return;
        }
    }
}

} // namespace tavrosk

#pragma once

#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/pointer.h"
#include "platform/ui/widgets.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavrosk {

class DragAndDropCell;
class DragAndDropItem;

enum class CellType { Swap = 0, DropOnly = 1, DragOnly = 2 };

enum class TriggerType { DropRequest = 0, DropEventEnd = 1, ItemAdded = 2, ItemWillBeDestroyed = 3 };

// One notification about a drop, sent as "OnSimpleDragAndDropEvent" to the cell's object and its
// parents. A receiver of a drop request may refuse it by clearing permission.
struct DropEventDescriptor {
    TriggerType triggerType = TriggerType::DropRequest;
    Ref<DragAndDropCell> sourceCell;
    Ref<DragAndDropCell> destinationCell;
    Ref<DragAndDropItem> item;
    bool permission = true;
};

// What a behaviour implements to receive the drop notifications of the cells below it.
class DropEventReceiver {
public:
    virtual ~DropEventReceiver() = default;
    virtual void OnSimpleDragAndDropEvent(DropEventDescriptor& desc) = 0;
};

// Callbacks taking the dragged item; each subscriber is known by its owner, so it can leave.
class ItemDragSignal {
public:
    void subscribe(const void* owner, std::function<void(DragAndDropItem&)> callback);
    void unsubscribe(const void* owner);
    void raise(DragAndDropItem& item) const;
    std::size_t size() const { return m_callbacks.size(); }

private:
    std::vector<std::pair<const void*, std::function<void(DragAndDropItem&)>>> m_callbacks;
};

// A picture that can be dragged from cell to cell. While it is dragged it turns invisible where
// it is and a half-size icon of it follows the pointer on a layer above everything else.
class DragAndDropItem : public Behaviour, public PointerHandler {
public:
    static constexpr const char* kind = "DragAndDropItem";
    static void describe(Binder<DragAndDropItem>& b);

    std::string dropName;
    std::string audioClip; // played when the item is placed in its right cell

    // One drag at a time in the whole app: what it is, shared by every item.
    struct Shared {
        bool dragDisabled = false;
        Ref<DragAndDropItem> draggedItem;
        ObjectRef icon;
        Ref<DragAndDropCell> sourceCell;
        ItemDragSignal OnItemDragStartEvent;
        ItemDragSignal OnItemDragEndEvent;
        ObjectRef canvas;
    };
    static Shared& shared();
    static constexpr const char* canvasName = "DragAndDropCanvas";
    static constexpr int canvasSortOrder = 100;
    static constexpr Color hidden_tint { 1, 1, 225.0f / 255, 0 };
    static constexpr Color shown_tint { 1, 1, 225.0f / 255, 1 };

    void created() override;
    void on_disable() override;
    unsigned pointer_events() const override { return BeginDrag | Drag | EndDrag; }
    void on_begin_drag(const PointerEventData& data) override;
    void on_drag(const PointerEventData& data) override;
    void on_end_drag(const PointerEventData& data) override;

    void MakeRaycast(bool condition);
    DragAndDropCell* GetCell() const;
};

// A slot of the board. Swap cells exchange items, drop-only cells keep what they take, drag-only
// cells only give; an unlimited source gives copies and keeps its item.
class DragAndDropCell : public Behaviour, public PointerHandler {
public:
    static constexpr const char* kind = "DragAndDropCell";
    static void describe(Binder<DragAndDropCell>& b);

    bool dargOK = true;
    CellType cellType = CellType::Swap;
    Color empty { 0, 0, 0, 0 };
    Color full { 0, 0, 0, 0 };
    bool unlimitedSource = false;
    std::string whatIsMyDrop;
    Ref<DragAndDropItem> myDadItem;

    ~DragAndDropCell() override;
    void on_enable() override;
    void on_disable() override;
    unsigned pointer_events() const override { return PointerHandler::Drop; }
    void on_drop(const PointerEventData&) override { Drop(); }

    void Drop();
    void PlaceItem(DragAndDropItem* item);
    void AddItem(DragAndDropItem* item);
    void RemoveItem() { DestroyItem(); }
    void DestroyItem();
    static void SwapItems(DragAndDropCell* firstCell, DragAndDropCell* secondCell);
    DragAndDropItem* GetItem() const { return myDadItem.get(); }
    void UpdateMyItem();
    void UpdateBackgroundState();

private:
    void drag_started(DragAndDropItem& item);
    void drag_ended(DragAndDropItem& item);
    void drop_only(DragAndDropItem& item);
    void drop_swap(DragAndDropItem& item, DragAndDropCell* source);
    DropEventDescriptor request(DragAndDropItem& item, DragAndDropCell* from, DragAndDropCell* to);
    void send(DropEventDescriptor& desc);
    void send_self(TriggerType type);
    Routine NotifyOnDragEnd(DropEventDescriptor desc);
};

// The matching board: the cells that must all be right, and the sound of a right drop.
class DragAndDropGame : public Behaviour {
public:
    static constexpr const char* kind = "DragAndDropGame";
    static void describe(Binder<DragAndDropGame>& b);

    static Ref<DragAndDropGame>& instance();
    std::vector<Ref<DragAndDropCell>> drops;
    Ref<SoundSource> audioSource;
    // What the scene does when the check finds the board complete: the log line alone tells the
    // child nothing.
    Event<> OnGameComplete;

    void created() override;
    void VerificaGame(const std::string& clip);
};

// Writes every drop notification of the cells below it to the debug log, and fills or empties
// them from code.
class DummyControlUnit : public Behaviour, public DropEventReceiver {
public:
    static constexpr const char* kind = "DummyControlUnit";
    static void describe(Binder<DummyControlUnit>& b);

    void OnSimpleDragAndDropEvent(DropEventDescriptor& desc) override;
    void AddItemInFreeCell(DragAndDropItem& item);
    void RemoveFirstItem();

private:
    std::vector<DragAndDropCell*> cells() const;
};

} // namespace tavrosk

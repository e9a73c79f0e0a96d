// The drag-and-drop cells on a small board: two drop-only cells ("D1" for "red", "drop3" for
// "blue"), drag-only sources, a palette that gives copies, and swap cells under a parent that
// can refuse drops.
#include "games/small_scene.h"

#include "games/drag_and_drop.h"

#include <string>
#include <vector>

namespace tavrosk::test {
namespace {

// Writes down every notification that reaches it and refuses the drop requests of one item.
class Refuser : public Behaviour, public DropEventReceiver {
public:
    static constexpr const char* kind = "Refuser";
    static void describe(Binder<Refuser>& b) { b.field("refuse", &Refuser::refuse); }
    std::string refuse;
    std::vector<std::string> seen;
    void OnSimpleDragAndDropEvent(DropEventDescriptor& desc) override
    {
        // The trigger's numeric value is the index here, so these words must stay in the order of
        // TriggerType's enumerators, with one word for each.
        static const char* names[] = { "request", "end", "added", "destroyed" };
        std::string item = desc.item ? desc.item->object().name() : "none";
        // The line is written before the refusal below, so a refused request still shows up in
        // seen, as "request a" does in the last swap case.
        seen.push_back(std::string(names[static_cast<int>(desc.triggerType)]) + " " + item);
        // Only a request can be refused. The descriptor comes by reference, and permission is left
        // as the sender set it unless the item matches.
        if (desc.triggerType == TriggerType::DropRequest && item == refuse)
            desc.permission = false;
    }
};

// Builds the JSON of one cell. The type goes in as cellType: 0 swaps, 1 only takes drops, 2 only
// gives drags. The extra text is pasted inside the fields object straight after "full", so it must
// start with a comma. Nothing is escaped, so a quote in a name would break the JSON. Without an
// item the cell gets an empty child list, and drop_name is ignored.
std::string cell(const std::string& name, int type, int x, int y, const std::string& extra = {},
    const std::string& item = {}, const std::string& drop_name = {})
{
    // The item's name also makes its clip: "red" gives "sounds/red.ogg", which the drop test looks
    // for. The size of 120 by 80 is what the icon test halves.
    std::string children = item.empty() ? ""
                                        : R"({"name": ")" + item + R"(", "rect": {"size": [120, 80]},
        "picture": {"sprite": ""}, "behaviours": [{"class": "DragAndDropItem", "fields": {"dropName": ")"
            + drop_name + R"(", "audioClip": "sounds/)" + item + R"(.ogg"}}]})";
    return R"({"name": ")" + name + R"(", "rect": {"pos": [)" + std::to_string(x) + "," + std::to_string(y)
        + R"(], "size": [150, 150]}, "picture": {},
        "behaviours": [{"class": "DragAndDropCell", "fields": {"cellType": )"
        + std::to_string(type) + R"(, "empty": [1, 1, 1, 1], "full": [0, 1, 0, 1])" + extra + R"(}}],
        "children": [)"
        + children + "]}";
}

// Only D1 and drop3 are listed in drops, so they alone decide whether the game is complete.
// Crimson carries the drop name "Red" and azul "sky", so neither equals the name its target cell
// asks for. The Refuser sits on Swaps, above S1 to S3 only.
std::string board()
{
    return R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
        {"name": "Board", "rect": {"fill": true}, "sound": {},
         "behaviours": [{"class": "DragAndDropGame", "fields": {"drops": ["Canvas/Board/D1", "Canvas/Board/drop3"],
             "OnGameComplete": [{"show": "Canvas/Done"}]}},
             {"class": "DummyControlUnit"}],
         "children": [)"
        + cell("D1", 1, -300, 300, R"(, "whatIsMyDrop": "red", "dargOK": false)") + ","
        + cell("drop3", 1, 0, 300, R"(, "whatIsMyDrop": "blue", "dargOK": false)") + ","
        + cell("Src1", 2, -300, -300, "", "red", "red") + "," + cell("Src2", 2, -100, -300, "", "crimson", "Red") + ","
        + cell("Src3", 2, 100, -300, "", "azul", "sky") + ","
        + cell("Pal", 2, 300, -300, R"(, "unlimitedSource": true)", "verde", "green") + "," + cell("Only", 2, 300, 300)
        + R"(,
            {"name": "Swaps", "rect": {"fill": true}, "behaviours": [{"class": "Refuser"}], "children": [)"
        + cell("S1", 0, -300, 0, "", "a", "a") + "," + cell("S2", 0, 0, 0, "", "b", "b") + "," + cell("S3", 0, 300, 0)
        + R"(]}]}, {"name": "Done", "shown": false}]}]})";
}

class Cells : public SmallSceneTest {
protected:
    // The board names the Refuser class, so it has to be registered before SetUp opens the scene.
    // Doing it in the constructor also keeps it to one registration when a test calls SetUp again.
    Cells() { m_registry.add<Refuser>("Refuser"); }
    void SetUp() override
    {
        // The shared drag state does not belong to the scene, so opening a new board would not
        // reset this flag. Tests with a table of cases call SetUp again for each one to start from
        // an untouched board.
        DragAndDropItem::shared().dragDisabled = false;
        open(board());
    }

    static PointerEventData at_point(float x, float y)
    {
        PointerEventData d;
        d.position = { x, y };
        return d;
    }
    // The driver's drag: begin, move, drop onto the cell, end.
    void drag(const std::string& item, const std::string& onto)
    {
        engine().events().drag(engine(), at("Canvas/Board/" + item), { 10, 10 }, &at("Canvas/Board/" + onto));
    }
    // Inside the fixture this hides the free function cell that builds JSON; board() stands
    // outside the class and so still reaches that one.
    DragAndDropCell& cell(const std::string& name) { return get<DragAndDropCell>("Canvas/Board/" + name); }
    // The cell is told to look up its item again before it is asked, so the answer follows the
    // objects as they are now. An empty cell gives an empty string.
    std::string item_in(const std::string& name)
    {
        DragAndDropCell& c = cell(name);
        c.UpdateMyItem();
        return c.GetItem() ? c.GetItem()->object().name() : "";
    }
    SoundSource& sound() { return get<SoundSource>("Canvas/Board"); }
    Refuser& refuser() { return get<Refuser>("Canvas/Board/Swaps"); }
};

TEST_F(Cells, ADropOnlyCellTakesTheItemWhoseDropNameIsExactlyItsOwn)
{
    struct Case {
        const char* item;
        bool taken;
        const char* verdict;
    } cases[] = {
        { "Src1/red", true, "CERTO!" }, { "Src2/crimson", false, "Errado" }, // "Red" is not "red"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // A fresh board for each case: the counts below are exact, and the refused crimson expects
        // no sound and no board check after the red case has caused one of each.
        SetUp();
        // Drops the five characters of "Src1/", so "Src1/red" becomes "red".
        std::string name = std::string(c.item).substr(5);
        drag(c.item, "D1");
        EXPECT_EQ(log_count(">>" + name + "//D1"), 1u);
        EXPECT_EQ(log_count(c.verdict), 1u);
        EXPECT_EQ(cell("D1").dargOK, c.taken);
        EXPECT_EQ(item_in("D1"), c.taken ? name : "");
        EXPECT_EQ(has("Canvas/Board/" + std::string(c.item)), !c.taken) << "a refused item stays where it was";
        // A right drop plays the item's own sound and checks the board.
        EXPECT_EQ(sound().play_count(), c.taken ? 1 : 0);
        // With red in D1, drop3 is still unanswered, so the check that a right drop sets off finds
        // the board incomplete.
        EXPECT_EQ(log_count("Jogo ainda não concluído"), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(sound().clip, "sounds/red.ogg");
            EXPECT_EQ(get<Picture>("Canvas/Board/D1").color, (Color { 0, 1, 0, 1 })) << "the full colour";
        }
    }
}

TEST_F(Cells, TheCoolColourCellsTakeAzulWithoutACompletionCheck)
{
    // The drop names differ here, "sky" against "blue", and the cell still accepts the item, so
    // the verdict does not come from comparing them.
    drag("Src3/azul", "drop3");
    EXPECT_EQ(log_count("CERTO!"), 1u);
    EXPECT_TRUE(cell("drop3").dargOK);
    EXPECT_EQ(item_in("drop3"), "azul");
    EXPECT_EQ(sound().play_count(), 0);
    // Both completion messages begin with this word, so a count of zero rules out either outcome
    // of a check.
    EXPECT_EQ(log_count("Jogo"), 0u);
    EXPECT_FALSE(at("Canvas/Done").shown());

    // The next right drop finds the whole board right, and the scene says so.
    drag("Src1/red", "D1");
    EXPECT_EQ(log_count("Jogo concluído"), 1u);
    EXPECT_TRUE(at("Canvas/Done").shown());
}

TEST_F(Cells, AWrongDropOnAFilledCellMakesTheBoardIncompleteAgain)
{
    drag("Src3/azul", "drop3");
    // The refused drop resets dargOK although the accepted azul stays in the cell. The flag thus
    // follows the latest verdict, not the contents, and the later red drop finds D1 right but
    // drop3 not.
    drag("Src2/crimson", "drop3");
    EXPECT_EQ(log_count("Errado"), 1u);
    EXPECT_FALSE(cell("drop3").dargOK);
    EXPECT_EQ(item_in("drop3"), "azul") << "the item already there stays";
    drag("Src1/red", "D1");
    EXPECT_EQ(log_count("Jogo ainda não concluído"), 1u);
    EXPECT_EQ(log_count("Jogo concluído"), 0u);
    EXPECT_FALSE(at("Canvas/Done").shown());
}

TEST_F(Cells, AnItemInADropOnlyCellShowsNoIconAndCannotLeave)
{
    drag("Src1/red", "D1");
    frame();
    auto& red = get<DragAndDropItem>("Canvas/Board/D1/red");
    // The handlers are called directly, not through drag(), so that the test can look at the icon
    // between the start and the end of the drag.
    red.on_begin_drag({});
    Object* icon = DragAndDropItem::shared().icon.get();
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->shown());
    // Neither a drag-only cell nor a free drop-only one may take the item. The absent
    // ">>red//drop3" line below shows that drop3 did not even judge it.
    cell("Only").Drop();
    cell("drop3").Drop();
    red.on_end_drag({});
    EXPECT_EQ(item_in("D1"), "red");
    EXPECT_FALSE(cell("drop3").dargOK);
    EXPECT_EQ(log_count(">>red//drop3"), 0u);
}

TEST_F(Cells, ADraggedItemHidesWhileAHalfSizeIconFollowsThePointerAbove)
{
    auto& red = get<DragAndDropItem>("Canvas/Board/Src1/red");
    auto& picture = get<Picture>("Canvas/Board/Src1/red");
    red.on_begin_drag(at_point(100, 200));
    Object& layer = at("DragAndDropCanvas");
    // No parent means the layer stands at the top level of the scene, outside the board's own
    // canvas.
    EXPECT_EQ(layer.parent(), nullptr);
    ASSERT_NE(layer.get<Canvas>(), nullptr);
    EXPECT_TRUE(layer.get<Canvas>()->overlay);
    EXPECT_EQ(layer.get<Canvas>()->sorting_order, 100);
    Object& icon = at("DragAndDropCanvas/Icon");
    EXPECT_EQ(icon.rect_size(), (Vec2 { 60, 40 }));
    // With the pivot in the middle, the icon's position is its centre, so it can be compared
    // directly with the pointer's.
    EXPECT_EQ(icon.rect().pivot, (Vec2 { 0.5f, 0.5f }));
    EXPECT_FLOAT_EQ(icon.position().x, 100);
    EXPECT_FLOAT_EQ(icon.position().y, 200);
    // The item is hidden by an alpha of 0 while its object stays shown; hiding the object would
    // disable the item, and that ends a drag.
    EXPECT_EQ(picture.color, (Color { 1, 1, 225.0f / 255, 0 }));
    // The items in the cells let the pointer through to their cells while it drags.
    EXPECT_FALSE(get<Picture>("Canvas/Board/Swaps/S1/a").raycast_target);
    red.on_drag(at_point(300, 400));
    EXPECT_FLOAT_EQ(icon.position().x, 300);
    EXPECT_FLOAT_EQ(icon.position().y, 400);

    red.on_end_drag({});
    EXPECT_EQ(picture.color, (Color { 1, 1, 225.0f / 255, 1 })) << "tinted, not plain white";
    EXPECT_FALSE(DragAndDropItem::shared().icon);
    EXPECT_FALSE(DragAndDropItem::shared().draggedItem);
    EXPECT_TRUE(get<Picture>("Canvas/Board/Swaps/S1/a").raycast_target);
    // The shared icon reference is already empty, but the scene gets a frame to remove the object
    // before it is looked up by path.
    frame();
    EXPECT_FALSE(has("DragAndDropCanvas/Icon"));
    EXPECT_EQ(item_in("Src1"), "red");
}

TEST_F(Cells, AnotherItemGoingAwayDoesNotEndTheDrag)
{
    auto& red = get<DragAndDropItem>("Canvas/Board/Src1/red");
    red.on_begin_drag(at_point(100, 200));
    at("Canvas/Board/Src3").set_shown(false); // azul is disabled meanwhile
    // Disabling an item may clear the shared drag state only if that item is the one being
    // dragged. Here azul goes while red is held, so the drop on D1 must still work.
    EXPECT_EQ(DragAndDropItem::shared().draggedItem.get(), &red);
    ASSERT_TRUE(DragAndDropItem::shared().icon);
    cell("D1").Drop();
    red.on_end_drag({});
    EXPECT_EQ(item_in("D1"), "red");
    // The dragged item itself going away ends its drag.
    auto& crimson = get<DragAndDropItem>("Canvas/Board/Src2/crimson");
    crimson.on_begin_drag(at_point(100, 200));
    // Hiding the source cell disables crimson inside it. No on_end_drag follows, so the disabling
    // itself has to clear the shared state and bring the alpha back to 1.
    at("Canvas/Board/Src2").set_shown(false);
    EXPECT_FALSE(DragAndDropItem::shared().draggedItem);
    EXPECT_EQ(get<Picture>("Canvas/Board/Src2/crimson").color.a, 1);
}

TEST_F(Cells, NoDragStartsWhileDraggingIsDisabled)
{
    DragAndDropItem::shared().dragDisabled = true;
    drag("Src1/red", "D1");
    // Put back at once because the flag is shared by all items, not held by this board.
    DragAndDropItem::shared().dragDisabled = false;
    EXPECT_EQ(item_in("D1"), "");
    EXPECT_EQ(log_count(">>"), 0u);
}

TEST_F(Cells, AnUnlimitedSourceGivesVisibleCopiesAndKeepsItsItem)
{
    drag("Pal/verde", "Swaps/S3");
    frame();
    EXPECT_EQ(item_in("Pal"), "verde");
    EXPECT_EQ(item_in("Swaps/S3"), "verde");
    // Source and copy have the same name, so only their addresses show that they are two objects.
    EXPECT_NE(&at("Canvas/Board/Pal/verde"), &at("Canvas/Board/Swaps/S3/verde"));
    EXPECT_EQ(get<Picture>("Canvas/Board/Swaps/S3/verde").color.a, 1) << "the copy is not left hidden";
    EXPECT_EQ(get<Picture>("Canvas/Board/Pal/verde").color.a, 1);
    // S3 now holds the first copy. An unlimited source keeps its own item, so the old copy is not
    // swapped back to Pal but removed, and the frame lets that finish before the children are
    // counted.
    drag("Pal/verde", "Swaps/S3");
    frame();
    EXPECT_EQ(at("Canvas/Board/Swaps/S3").child_count(), 1u) << "the new copy replaces the old one";
}

// A swap asks twice: first for the dropped item, then for the one that would come back. With "b"
// refused, a still lands in S2, b is destroyed and S1 ends empty, yet both end notifications
// arrive. With "a" refused, b is never asked about and gets no end notification.
TEST_F(Cells, SwapCellsExchangeTheirItemsUnlessAReceiverRefuses)
{
    struct Case {
        const char* refuse;
        const char* in_s1;
        const char* in_s2;
        std::vector<std::string> seen;
    } cases[] = {
        { "", "b", "a", { "request a", "request b", "end a", "end b" } },
        // The item coming back is refused: the dropped one takes its place and the other goes.
        { "b", "", "a", { "request a", "request b", "destroyed b", "end a", "end b" } },
        // The drop itself is refused: nothing moves.
        { "a", "a", "b", { "request a", "end a" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuse);
        SetUp();
        // Set after SetUp, because the new board brings a new Refuser with an empty record.
        refuser().refuse = c.refuse;
        drag("Swaps/S1/a", "Swaps/S2");
        frame(); // the end notifications come once the drag is over
        EXPECT_EQ(item_in("Swaps/S1"), c.in_s1);
        EXPECT_EQ(item_in("Swaps/S2"), c.in_s2);
        EXPECT_EQ(refuser().seen, c.seen);
    }
}

TEST_F(Cells, DropsOntoTheirOwnCellOrADragOnlyCellChangeNothing)
{
    drag("Swaps/S1/a", "Swaps/S1");
    drag("Swaps/S1/a", "Only");
    frame();
    EXPECT_EQ(item_in("Swaps/S1"), "a");
    EXPECT_EQ(item_in("Only"), "");
    // S1 lies under the Refuser, so an empty record means these drops stop before any request is
    // sent to it.
    EXPECT_TRUE(refuser().seen.empty());
}

TEST_F(Cells, TheControlUnitFillsTheFirstFreeCellAndEmptiesTheFirstFullOne)
{
    auto& unit = get<DummyControlUnit>("Canvas/Board");
    // D1 is the first cell on the board and starts empty, so it is the first free one. The log
    // line names it as both source and destination, though the item was copied from Src1.
    unit.AddItemInFreeCell(get<DragAndDropItem>("Canvas/Board/Src1/red"));
    EXPECT_EQ(item_in("D1"), "red");
    EXPECT_EQ(item_in("Src1"), "red") << "a copy went";
    EXPECT_EQ(log_count("OnSimpleDragAndDropEvent ItemAdded: red from D1 to D1"), 1u);
    // D1 now holds the copy and comes before the source cells, so it is the one emptied, and red
    // in Src1 is not touched.
    unit.RemoveFirstItem();
    frame();
    EXPECT_EQ(item_in("D1"), "");
    EXPECT_EQ(log_count("OnSimpleDragAndDropEvent ItemWillBeDestroyed: red from D1 to D1"), 1u);
    EXPECT_EQ(get<Picture>("Canvas/Board/D1").color, (Color { 1, 1, 1, 1 })) << "the empty colour";
}

} // namespace
} // namespace tavrosk::test

/*
 * Checks the list of profiles on the select_users scene: its size, its labels and what picking an
 * entry loads. list() puts ids in the model and must come before open(), since the scene builds
 * its entries from them. write_profile() stores a real profile through the app's own encoder, so a
 * pick goes the whole way from file to model to menu.
 */
#include "screen_fixture.h"

#include "core/profile_store.h"
#include "platform/io/files.h"
#include "screens/profile_picker.h"

namespace tavrosk::test {
namespace {

class ProfilePicker : public ScreenTest {
protected:
    // Slots past the given ids keep what they held, so a test that goes from a longer list to a
    // shorter one resets the model first.
    void list(const std::vector<std::string>& ids)
    {
        for (std::size_t k = 0; k < ids.size(); ++k)
            model().users[k] = ids[k];
    }
    // Writes a profile file as the app does, with one progress value to recognise it by.
    void write_profile(const std::string& number, const Text& address, int games_done)
    {
        // A record apart from model(), so its values can reach the model only by being loaded from
        // the file.
        DataModel m;
        m.matricula = number;
        m.email = address;
        m.games_feitas = games_done;
        std::string id = profile::id_of(m);
        ASSERT_TRUE(files::write_atomic(profile::path_of(m_data.string(), m, id), profile::encode(m)));
    }
    Object* entry(int k) { return engine().scene()->find("user" + std::to_string(k)); }
    float content_height() { return at("Canvas/UserList/btns")->rect().size.y; }
};

TEST_F(ProfilePicker, SizesTheListAndNamesTheEntries)
{
    // The height is 1224 plus 2048 for each full six profiles: 5 give 1224, 6 and 11 give 3272,
    // and 12 give 5320.
    struct Case {
        int profiles;
        float height;
    } cases[] = { { 0, 1224 }, { 1, 1224 }, { 5, 1224 }, { 6, 3272 }, { 7, 3272 }, { 11, 3272 }, { 12, 5320 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profiles);
        model() = DataModel {};
        std::vector<std::string> ids;
        for (int k = 0; k < c.profiles; ++k)
            ids.push_back("2023" + std::to_string(1000 + k));
        list(ids);
        open("select_users");
        EXPECT_EQ(behaviour<selectusers>().array_tamanho, c.profiles);
        EXPECT_FLOAT_EQ(content_height(), c.height);
        EXPECT_EQ(at("Canvas/UserList/btns")->child_count(), static_cast<std::size_t>(c.profiles));
        for (int k = 0; k < c.profiles; ++k) {
            Object* e = entry(k);
            ASSERT_NE(e, nullptr) << k;
            EXPECT_EQ(e->parent(), at("Canvas/UserList/btns"));
            EXPECT_EQ(e->child(0)->get<Label>()->text, ids[static_cast<std::size_t>(k)]);
            EXPECT_EQ(e->local_scale().x, 1);
        }
        // One past the last entry: nothing may be left over from a longer list.
        EXPECT_EQ(entry(c.profiles), nullptr);
        EXPECT_TRUE(engine().log().contains("Temos: " + std::to_string(c.profiles)));
    }
}

TEST_F(ProfilePicker, CutsLongIdsAt25Characters)
{
    struct Case {
        std::string id, shown;
    } cases[] = {
        { "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy" },
        { "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxy..." },
        { "joão.silva@alunos.tavrosk.example", "joão.silva@alunos.tavrosk..." },
        { "ana.b.souza.de.oliveira..x@alunos.example", "ana.b.souza.de.oliveira..." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectusers::entry_label(c.id), c.shown) << c.id;
    list({ cases[2].id });
    open("select_users");
    EXPECT_EQ(entry(0)->child(0)->get<Label>()->text, cases[2].shown);
}

TEST_F(ProfilePicker, PickingAnEntryLoadsThatProfile)
{
    // An absent value and an empty one must both survive the file: the first profile has no
    // address at all, the second has an empty number.
    struct Case {
        std::string id;
        Text number, address;
    } cases[] = {
        { "20231002", "20231002", std::nullopt },
        { "carla.dias@alunos.tavrosk.example", "", "carla.dias@alunos.tavrosk.example" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        model() = DataModel {};
        write_profile(c.number.value_or(""), c.address, 7);
        // The wanted profile is second, so a pick that ignored the entry's index would fail.
        list({ "someone.else@x", c.id });
        open("select_users");
        ASSERT_TRUE(widget<Button>("Canvas/UserList/btns/user1").press());
        EXPECT_EQ(model().matricula, c.number);
        EXPECT_EQ(model().email, c.address);
        EXPECT_EQ(model().games_feitas, 7);
        EXPECT_TRUE(model().logado);
        EXPECT_TRUE(engine().log().contains("cliquei no user >" + c.id));
        ASSERT_TRUE(reach("menu"));
    }
}

TEST_F(ProfilePicker, MissingFileStillOpensTheMenuButAnUnreadableOneStays)
{
    list({ "20231001", "20239999" });
    ASSERT_TRUE(files::write_atomic(data_file("userZB04_20231001.dat"), { 'n', 'o', 'p', 'e' }));
    open("select_users");
    call("selectusers", "chamaUser", OpArg::of(0));
    frames(3);
    EXPECT_EQ(scene_name(), "select_users");
    EXPECT_FALSE(model().logado);

    // Emptied so that the number checked below can come only from the second pick. With no file,
    // the id itself becomes the number and the student is not marked as signed in.
    model().matricula = "";
    call("selectusers", "chamaUser", OpArg::of(1));
    ASSERT_TRUE(reach("menu"));
    EXPECT_EQ(model().matricula, "20239999");
    EXPECT_FALSE(model().logado);
}

TEST_F(ProfilePicker, OtherControls)
{
    list({ "20231001" });
    open("select_users");
    ASSERT_TRUE(widget<Button>("Canvas/BtnOutro").press());
    EXPECT_TRUE(at("Loading")->shown());
    ASSERT_TRUE(reach("login_intro"));
    open("select_users");
    call("selectusers", "GotoMenu");
    ASSERT_TRUE(reach("menu"));
    EXPECT_EQ(model().matricula, "");
}

} // namespace
} // namespace tavrosk::test

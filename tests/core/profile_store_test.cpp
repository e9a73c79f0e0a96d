/*
 * Checks that a student's profile gets from the DataModel into its .dat file and back unchanged,
 * and that a bad id, a damaged file or an interrupted save does no harm to the model or the stored
 * file. profile_fields() lists the record's members by name and member pointer, so the tests loop
 * over it and cover new members without being edited. Save and Load run through the FunctionsClass
 * of a live engine and find the file by the id in the model, which must be set before either is
 * called. Where only the bytes matter, the profile functions are called directly. Fixture files
 * and a separate peer program running the platform's formatter are the reference for the format.
 */
#include "core/functions_class.h"
#include "core/profile_store.h"
#include "platform/io/files.h"
#include "platform/io/storage.h"
#include "platform/nrbf_test_support.h"
#include "service_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrosk;

namespace {

using ProfileTest = test::ServiceFixture;

// Gives every record member a value of its own, so a lost or swapped member shows.
void fill_distinct(DataModel& m)
{
    int n = 1;
    for (const auto& f : profile_fields()) {
        // The member pointer's type picks the kind of value. Integers alternate in sign and size:
        // n = 1 gives -1000, n = 2 gives 14, n = 3 gives -3000. Texts carry the member's name,
        // some non-ASCII letters and n, so encoding errors show too.
        std::visit(
            [&](auto member) {
                auto& v = m.*member;
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Text>)
                    v = f.name + " çãõ " + std::to_string(n);
                else if constexpr (std::is_same_v<T, int>)
                    v = n % 2 ? -n * 1000 : n * 7;
                else
                    v = n % 3 == 0;
            },
            f.member);
        ++n;
    }
    // Has to follow the loop, which also fills matricula. The tests look for the file under this
    // number.
    m.matricula = "20231001";
}

// The prefix has to agree with the model's projectName, which goes before the id in the file name.
std::string path_in(const test::TempDir& dir, const std::string& id)
{
    return dir.file("data/userZB04_" + id + ".dat");
}

TEST_F(ProfileTest, SaveThenLoadGivesBackEveryMember)
{
    start();
    fill_distinct(model());
    DataModel saved = model();
    functions().Save("", false);
    ASSERT_TRUE(files::exists(path_in(dir, "20231001")));
    // The model is emptied so that the values compared below can only come from the file. The
    // student number is set again because Load finds the file by it.
    model() = DataModel {};
    model().matricula = "20231001";
    functions().Load();
    for (const auto& f : profile_fields())
        EXPECT_EQ(model_value(model(), f.name), model_value(saved, f.name)) << f.name;
    // These two are not part of the comparison above: a successful Load also marks the student as
    // signed in and notes the id.
    EXPECT_TRUE(model().logado);
    EXPECT_EQ(functions().meu_id, "20231001");
}

// Files that become durable only when the test says so, as a browser's IndexedDB sync does.
struct LateStorage final : PosixStorage {
    // Starts as true so that nothing waits on the storage before the first write.
    bool synced = true;
    std::string failure;
    // The file is really written, but the storage counts as unsettled until the test sets synced.
    // This separates a file that exists from one that is durable.
    bool write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) override
    {
        synced = false;
        return PosixStorage::write(path, bytes, error);
    }
    bool settled() const override { return synced; }
    // Gives the reason a sync failed, or an empty text when it went well.
    std::string sync_error() const override { return failure; }
};

TEST_F(ProfileTest, ASaveMovesOnOnlyOnceItsFileIsDurable)
{
    struct Case {
        const char* name;
        std::string failure;
        const char* scene_after;
    } cases[] = {
        { "synced", "", "menu" },
        { "sync failed", "quota exceeded", "here" },
    };
    for (const auto& c : cases) {
        start();
        auto storage = std::make_unique<LateStorage>();
        // Taken before the pointer is moved away. The engine owns the storage from then on, so the
        // reference is good only while the engine keeps it.
        LateStorage& late = *storage;
        engine->set_storage(std::move(storage));
        model().matricula = "20231001";
        functions().Save("menu", false);
        EXPECT_TRUE(files::exists(path_in(dir, "20231001"))) << c.name;
        // Several frames pass with the file already on disk; the scene must still wait for the
        // storage to settle.
        frames(5);
        EXPECT_EQ(engine->scene()->name(), "here") << c.name << ": moved on before the file was durable";
        late.failure = c.failure;
        // No frame runs between setting the failure and this, so the engine sees both together.
        late.synced = true;
        frames(3);
        EXPECT_EQ(engine->scene()->name(), c.scene_after) << c.name;
        // The comparison works both ways: the error must be logged in the failed case and must be
        // absent in the other.
        EXPECT_EQ(engine->log().contains("Erro ao salvar perfil: quota exceeded"), !c.failure.empty()) << c.name;
    }
}

TEST_F(ProfileTest, TheIdIsTheStudentNumberFromTwoCharacters)
{
    // One character is too short for a student number, so "1" falls back to the e-mail. "é1" is
    // two characters, though three bytes in UTF-8, and is used as the id with no e-mail present.
    struct Case {
        Text matricula;
        Text email;
        const char* file;
    } cases[] = {
        { "12345", "ana@example.edu", "userZB04_12345.dat" },
        { "1", "ana@example.edu", "userZB04_ana@example.edu.dat" },
        { "", "joão@example.edu", "userZB04_joão@example.edu.dat" },
        { "é1", std::nullopt, "userZB04_é1.dat" },
    };
    start();
    for (const auto& c : cases) {
        model().matricula = c.matricula;
        model().email = c.email;
        functions().Save("", false);
        EXPECT_TRUE(files::exists(dir.file(std::string("data/") + c.file))) << c.file;
    }
}

TEST_F(ProfileTest, IdsThatWouldChangeThePathAreRefused)
{
    // Where a path leads somewhere real, its folders are made and a profile is planted at its end,
    // so that only the id check stands between the id and that file.
    struct Case {
        const char* id;
        const char* folder; // made first, relative to the temporary folder; "" for none
        const char* reaches; // the file the path would name, relative to it; "" for none
    } cases[] = {
        { "../../etc/x", "data/userZB04_..", "etc/x.dat" },
        { "a/../../outside/p", "data/userZB04_a", "outside/p.dat" },
        { "a/b", "data/userZB04_a", "data/userZB04_a/b.dat" },
        { "a\\b", "", "" },
        { "..", "", "" },
        { ".", "", "" },
        { "tab\tid", "", "" },
        { "nl\nid", "", "" },
    };
    start();
    DataModel planted_model;
    // The planted profile holds 5 and the model is given 99 below, so a load that followed the
    // path would show as 99 turning into 5.
    planted_model.games_tempoA = 5;
    const std::vector<std::uint8_t> planted = profile::encode(planted_model);
    for (const auto& c : cases) {
        if (*c.folder)
            std::filesystem::create_directories(dir.file(c.folder));
        if (*c.reaches) {
            // The save could only get through if both the folders along the id's path and the
            // target's own folder exist, so both are made.
            std::filesystem::create_directories(std::filesystem::path(dir.file(c.reaches)).parent_path());
            ASSERT_TRUE(files::write_atomic(dir.file(c.reaches), planted)) << c.id;
        }
        // Cleared before the save and again before the load, so that each refusal has to log its
        // own line.
        engine->log().clear();
        model() = DataModel {};
        model().matricula = c.id; // one character: the e-mail is the id
        model().email = c.id;
        model().games_tempoA = 99;
        // Hides the popup left by the case before, which would otherwise pass for this one's.
        engine->scene()->find_path("Popup")->set_shown(false);
        functions().Save("", false);
        EXPECT_TRUE(engine->log().contains("<pelmar>Perfil recusado")) << c.id << ": the save";
        EXPECT_TRUE(popup_shown() && message() == "Error on save data") << c.id << ": the student is not told";
        engine->log().clear();
        functions().Load();
        EXPECT_EQ(model().games_tempoA, 99) << c.id;
        EXPECT_TRUE(engine->log().contains("<pelmar>Perfil recusado")) << c.id << ": the load";
        if (*c.reaches) {
            EXPECT_TRUE(files::read_all(dir.file(c.reaches)) == planted) << c.id << ": the save wrote through the path";
        }
    }
    // b.dat was planted in a subfolder of data, so this looks at the folder's own files: none of
    // the refused ids may have left a profile there.
    EXPECT_TRUE(files::list(dir.file("data"), ".dat").empty());
}

TEST_F(ProfileTest, LoadWithoutAFileOrFromABadOneChangesNothing)
{
    start();
    model().matricula = "777";
    model().games_tempoH = 5;
    // No file exists for this id yet, so Load must leave both the value and the signed-in mark
    // alone.
    functions().Load();
    EXPECT_EQ(model().games_tempoH, 5);
    EXPECT_FALSE(model().logado);

    // The stored value is 0 while the model holds 5 at each load below. A truncated file that was
    // taken over in part would therefore show as 0.
    model().games_tempoH = 0;
    functions().Save("", false);
    auto good = *files::read_all(path_in(dir, "777"));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "empty", {} },
        { "truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + long(good.size() / 2)) },
        { "garbage", std::vector<std::uint8_t>(200, 0x5a) },
        { "text", { 'h', 'e', 'l', 'l', 'o' } },
    };
    for (const auto& c : cases) {
        std::ofstream(path_in(dir, "777"), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), long(c.bytes.size()));
        model().games_tempoH = 5;
        // Set back for each case, so that a wrongly accepted file cannot hide behind an earlier
        // state.
        model().logado = false;
        functions().Load();
        EXPECT_EQ(model().games_tempoH, 5) << c.name;
        EXPECT_FALSE(model().logado) << c.name;
        EXPECT_TRUE(engine->log().contains("<pelmar>Erro ao ler perfil")) << c.name;
    }
}

TEST_F(ProfileTest, FilesOfOtherProgramsLoadIncludingOldTrailingBytes)
{
    start();
    for (const char* fixture : { "student.dat", "trailing-bytes.dat", "shared-strings.dat" }) {
        std::filesystem::copy_file(nrbf::testing::fixtures_dir / fixture, path_in(dir, "12345"),
            std::filesystem::copy_options::overwrite_existing);
        // Each fixture has its expected values beside it under the same name: student.dat goes
        // with student.json.
        std::ifstream json_file(
            nrbf::testing::fixtures_dir / std::filesystem::path(fixture).replace_extension(".json"));
        auto want = nlohmann::json::parse(json_file);
        model() = DataModel {};
        model().matricula = "12345";
        functions().Load();
        for (const auto& f : profile_fields()) {
            // The expected values need not name every member; those left out are not compared.
            if (!want.contains(f.name))
                continue;
            EXPECT_EQ(*model_value(model(), f.name), want[f.name]) << fixture << " " << f.name;
        }
    }
}

TEST_F(ProfileTest, TheScanListsValidProfilesInNameOrder)
{
    // The data folder's own path holds the prefix: the ids must come from the file names.
    test::TempDir outer;
    std::string data = outer.file("userZB04_home");
    std::filesystem::create_directories(data);
    // Two of the five count: the others have an empty id, no prefix or another extension. zed is
    // written before abc, so the order found must come from sorting. The contents are no valid
    // profile, which shows that the scan goes by name alone.
    for (const char* name : { "userZB04_.dat", "notes.dat", "userZB04_zed.dat", "userZB04_abc.dat", "userZB04_x.txt" })
        std::ofstream(data + "/" + name) << "x";
    // The engine is set up by hand because its data folder has to be the one made above, while the
    // scenes still come from the fixture's folder.
    EngineConfig config;
    config.content_dir = dir.path();
    config.data_dir = data;
    engine = std::make_unique<Engine>(registry, config);
    std::string error;
    ASSERT_TRUE(engine->load_build_list(error));
    ASSERT_TRUE(engine->load_now("here", error));
    functions().GetUsers();
    EXPECT_EQ(model().users[0], "abc");
    EXPECT_EQ(model().users[1], "zed");
    EXPECT_FALSE(model().users[2].has_value());
    // After a scan, i holds the number of profiles listed.
    EXPECT_EQ(functions().i, 2);

    // The scan lists what the folder holds, however often it runs.
    functions().GetUsers();
    EXPECT_EQ(model().users[0], "abc");
    EXPECT_EQ(model().users[1], "zed");
    EXPECT_FALSE(model().users[2].has_value()) << "the second scan listed the profiles again";
    std::filesystem::remove(data + "/userZB04_zed.dat");
    functions().GetUsers();
    EXPECT_EQ(model().users[0], "abc");
    EXPECT_FALSE(model().users[1].has_value()) << "a profile gone from the folder is still listed";
    EXPECT_EQ(functions().i, 1);
}

TEST_F(ProfileTest, TheScanStopsAtOneHundredProfiles)
{
    start();
    // The numbers run from 1000 to 1104 and all have four digits, so name order equals number
    // order. The list keeps s1000 to s1099 and leaves out five.
    for (int n = 0; n < 105; ++n)
        std::ofstream(path_in(dir, "s" + std::to_string(1000 + n))) << "x";
    functions().GetUsers();
    EXPECT_EQ(functions().i, 100);
    EXPECT_EQ(model().users[0], "s1000");
    EXPECT_EQ(model().users[99], "s1099");
    EXPECT_TRUE(engine->log().contains("5 ignorados"));
}

TEST_F(ProfileTest, LimpaDadosClearsTheTotalsToo)
{
    start();
    // Every member gets a value first, so that a zero or empty one afterwards is the work of
    // LimpaDados.
    fill_distinct(model());
    model().users[0] = "abc";
    model().my_level = "intro";
    model().logado = true;
    functions().LimpaDados();
    const DataModel& m = model();
    // The totals go to zero, not back to the 4, 3 and 21 of a fresh model.
    EXPECT_EQ(m.games_total, 0);
    EXPECT_EQ(m.ar_total, 0);
    EXPECT_EQ(m.cp_total, 0);
    EXPECT_EQ(m.cp_pontosU, 0);
    EXPECT_EQ(m.matricula, "");
    EXPECT_FALSE(m.email.has_value());
    EXPECT_FALSE(m.PlayerCards_Array.has_value());
    EXPECT_EQ(m.my_photo, "");
    EXPECT_FALSE(m.m3_p6);
    EXPECT_FALSE(m.logado);
    EXPECT_FALSE(m.users[0].has_value());
    // my_level and projectName outlast the clearing; the later saves need the second for their
    // file names.
    EXPECT_EQ(m.my_level, "intro");
    EXPECT_EQ(m.projectName, "userZB04_");
}

TEST_F(ProfileTest, TheFreshModelHasTheDocumentedDefaults)
{
    DataModel m;
    EXPECT_EQ(m.games_total, 4);
    EXPECT_EQ(m.ar_total, 3);
    EXPECT_EQ(m.cp_total, 21);
    EXPECT_EQ(m.matricula, "");
    EXPECT_FALSE(m.email.has_value());
    // Adding or removing a record member changes these counts, and the first and last names pin
    // the ends of the order in which members are listed.
    EXPECT_EQ(profile_fields().size(), 99u);
    EXPECT_EQ(progress_fields().size(), 67u);
    EXPECT_EQ(profile_fields().front().name, "matricula");
    EXPECT_EQ(profile_fields().back().name, "cp_pontosU");
}

// Files the app wrote before must keep loading and new ones must load in them: a fresh profile
// is, byte for byte, what the platform's formatter writes for it under the app's library name.
TEST_F(ProfileTest, AFreshProfileIsWrittenAsThePlatformWritesIt)
{
    // The bytes depend on the members' order, names, types and defaults, so changing any of these
    // for a fresh profile shows here.
    EXPECT_EQ(
        profile::encode(DataModel {}), nrbf::testing::read_file(nrbf::testing::fixtures_dir / "app-defaults.dat"));
}

TEST_F(ProfileTest, OurFileReadsBackThroughThePlatformsOwnFormatter)
{
    start();
    fill_distinct(model());
    functions().Save("", false);
    std::string out = dir.file("peer.json");
    // The peer prints the record as JSON to its standard output, which the shell sends to a file.
    // The path is quoted because it passes through the shell.
    const std::string cmd
        = nrbf::testing::peer_command({ "read", path_in(dir, "20231001") }) + " > " + nrbf::testing::shell_quoted(out);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto got = nlohmann::json::parse(std::ifstream(out));
    for (const auto& f : profile_fields())
        EXPECT_EQ(got[f.name], *model_value(model(), f.name)) << f.name;
}

// Records of another shape (an older app without some members, a newer one with more, another
// order) load here as the platform itself loads them: the peer's lenient read is the reference.
TEST_F(ProfileTest, RecordsOfAnotherShapeLoadAsOnThePlatform)
{
    DataModel source;
    fill_distinct(source);
    // A record keeps its members and their values in two lists matched by position. Every change
    // below has to be made to both, or values would end up under the wrong names.
    const nrbf::ClassRecord full = profile::to_record(source);
    const auto without = [&](std::initializer_list<const char*> names) {
        nrbf::ClassRecord r = full;
        for (const char* name : names) {
            // The name has to be one the record holds: the result is used without a check for the
            // end of the list.
            const auto at = std::find_if(
                r.members.begin(), r.members.end(), [&](const nrbf::Member& m) { return m.name == name; });
            // The value goes first, because its position is worked out from the iterator into
            // members, which erasing the member makes invalid.
            r.values.erase(r.values.begin() + (at - r.members.begin()));
            r.members.erase(at);
        }
        return r;
    };
    // A text member inserted after the third, a bool member at the end.
    nrbf::ClassRecord newer { full.library, full.class_name, {}, {} };
    // The loop runs one step past the last member to have a place for the appended one. With 99
    // members, i = 3 puts apelido before the fourth, and i = 99 adds ww_selo5 and leaves before
    // reading past the end.
    for (std::size_t i = 0; i <= full.members.size(); ++i) {
        if (i == 3) {
            newer.members.push_back({ "apelido", nrbf::MemberType::String });
            newer.values.emplace_back(std::in_place_type<std::string>, "Aninha");
        }
        if (i == full.members.size()) {
            newer.members.push_back({ "ww_selo5", nrbf::MemberType::Boolean });
            newer.values.emplace_back(std::in_place_type<bool>, true);
            break;
        }
        newer.members.push_back(full.members[i]);
        newer.values.push_back(full.values[i]);
    }
    nrbf::ClassRecord reversed = full;
    // Reversing both lists keeps each value with its name; only the order in the file changes.
    std::reverse(reversed.members.begin(), reversed.members.end());
    std::reverse(reversed.values.begin(), reversed.values.end());
    const struct {
        const char* name;
        nrbf::ClassRecord record;
    } cases[] = {
        { "older, without some members", without({ "email", "m3_p6", "games_total", "cp_pontosU" }) },
        { "newer, with members unknown here", newer },
        { "members in reverse order", reversed },
    };
    test::TempDir temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = temp.file("record.dat");
        // Encodes the altered record directly, since profile::encode would write the regular
        // shape.
        const std::vector<std::uint8_t> bytes = nrbf::encode(c.record);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::string out = temp.file("platform.json");
        const std::string cmd
            = nrbf::testing::peer_command({ "read", "--lenient", file }) + " > " + nrbf::testing::shell_quoted(out);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const auto platform = nlohmann::json::parse(std::ifstream(out));

        // A new model for each case, so that a member absent from the record cannot carry over a
        // value from the case before.
        DataModel loaded;
        std::string error;
        ASSERT_TRUE(profile::decode_into(bytes, loaded, error)) << error;
        for (const auto& f : profile_fields())
            EXPECT_EQ(*model_value(loaded, f.name), platform.at(f.name)) << f.name;
    }
}

// A save killed at any moment leaves a profile that loads: the old one or the new one.
TEST_F(ProfileTest, SavesKilledMidWriteLeaveAWholeProfile)
{
    start();
    model().matricula = "20231001";
    // Puts a whole profile in place first, so that even a child killed before its first save
    // leaves a file to load.
    functions().Save("", false);
    // The children save without pause, and their log lines would flood the test's output.
    engine->log().set_echo(false);
    for (int round = 0; round < 40; ++round) {
        // The child works on its own copy of the engine and the model; what it shares with the
        // parent is the file on disk.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no end, so the child never gets back into the test code and stops only
            // when it is killed.
            for (int n = 0;; ++n) {
                // The length switches between 3 and 3000, so successive files differ greatly in
                // size. A short record written over a long one, or a long one cut off, would then
                // fail to decode or show another length.
                model().email = std::string(static_cast<std::size_t>(n % 2 ? 3000 : 3), 'e');
                model().games_tempoA = n;
                functions().Save("", false);
            }
        }
        // Spreads the kills over 2 to 22 milliseconds in a repeatable way: round 0 waits 2000
        // microseconds, round 1 waits 9919, round 2 waits 17838 and round 3 waits 5757.
        usleep(static_cast<useconds_t>(2000 + (round * 7919) % 20000));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone before the file is read, so nothing writes to it
        // during the check, and no ended process is left behind.
        waitpid(child, &status, 0);
        DataModel loaded;
        auto bytes = files::read_all(path_in(dir, "20231001"));
        // The file has to exist in every round: a save that removed the old profile before the new
        // one was in place would fail here.
        ASSERT_TRUE(bytes) << "round " << round;
        std::string error;
        ASSERT_TRUE(profile::decode_into(*bytes, loaded, error)) << "round " << round << ": " << error;
        ASSERT_TRUE(loaded.email->size() == 3 || loaded.email->size() == 3000 || loaded.email->empty());
    }
}

} // namespace

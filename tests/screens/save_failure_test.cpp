// A profile that cannot be written: the student sees "Error on save data", the progress stays
// in memory, and the next save that can write puts all of it in the file.
#include "core/functions_class.h"
#include "core/profile_store.h"
#include "platform/io/storage.h"
#include "screen_fixture.h"

#include <filesystem>
#include <utility>

namespace tavrosk::test {
namespace {

// The data folder, with what goes wrong on this machine switched on and off by the test.
struct FailingStorage final : PosixStorage {
    enum class Fault { none, no_folder, disk_full, quota };
    Fault fault = Fault::none;
    bool make_dirs(const std::string& path) override
    {
        return fault != Fault::no_folder && PosixStorage::make_dirs(path);
    }
    bool write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) override
    {
        if (fault == Fault::disk_full) {
            error = "No space left on device";
            return false;
        }
        // A browser's storage takes the write, and refuses it when the folder is synced, later.
        m_refused = fault == Fault::quota;
        m_syncing = true;
        return PosixStorage::write(path, bytes, error);
    }
    bool settled() const override { return !std::exchange(m_syncing, false); }
    std::string sync_error() const override { return m_refused ? "the browser's storage refused the profile" : ""; }

private:
    bool m_refused = false;
    mutable bool m_syncing = false;
};

class SaveFailureTest : public ScreenTest {
protected:
    DataModel saved()
    {
        DataModel read;
        std::string error;
        auto bytes = engine().storage().read_all(data_file("userZB04_12345.dat"));
        EXPECT_TRUE(bytes && profile::decode_into(*bytes, read, error)) << error;
        return read;
    }
};

TEST_F(SaveFailureTest, TheStudentIsToldAndTheNextSaveWritesTheProgressKept)
{
    struct Case {
        const char* what;
        FailingStorage::Fault fault;
        bool folder_in_the_way; // the profile's path is a folder
        bool posted; // the report went before the storage said no (a browser's sync comes later)
    } cases[] = {
        { "the profile's path is a folder", FailingStorage::Fault::none, true, false },
        { "the disk is full", FailingStorage::Fault::disk_full, false, false },
        { "the data folder cannot be made", FailingStorage::Fault::no_folder, false, false },
        { "the browser's storage quota", FailingStorage::Fault::quota, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_engine.reset();
        report_outbox().clear();
        std::filesystem::remove_all(data_file("userZB04_12345.dat"));
        auto storage = std::make_unique<FailingStorage>();
        FailingStorage& disk = *storage;
        engine().set_storage(std::move(storage));
        model() = DataModel {};
        model().matricula = "12345";
        open("jogo8");
        auto& functions = behaviour<FunctionsClass>();
        const std::size_t uploads = m_school.received(upload_path).size();

        // The game's end records its result: the file cannot take it.
        disk.fault = c.fault;
        if (c.folder_in_the_way)
            std::filesystem::create_directories(data_file("userZB04_12345.dat"));
        model().games_tempoH = 12;
        model().games_pontosH = 30;
        model().games_feitas = 1;
        functions.Save("", true);
        frames(3);
        EXPECT_EQ(message(), "Error on save data");
        EXPECT_EQ(log_count("<pelmar>Erro ao salvar perfil"), 1u);
        EXPECT_EQ(scene_name(), "jogo8");
        EXPECT_EQ(model().games_tempoH, 12) << "the progress is kept in memory";
        ASSERT_TRUE(settle());
        EXPECT_EQ(m_school.received(upload_path).size() - uploads, c.posted ? 1u : 0u);

        // Later the file can be written again: the next save holds the progress of both runs.
        disk.fault = FailingStorage::Fault::none;
        std::filesystem::remove_all(data_file("userZB04_12345.dat"));
        at("Popup")->set_shown(false);
        model().games_tempoH += 8;
        functions.Save("", true);
        ASSERT_TRUE(settle());
        EXPECT_EQ(message(), "") << "no message for a save that worked";
        DataModel file = saved();
        EXPECT_EQ(file.games_tempoH, 20);
        EXPECT_EQ(file.games_pontosH, 30);
        EXPECT_EQ(file.games_feitas, 1);
        EXPECT_EQ(m_school.received(upload_path).size() - uploads, c.posted ? 2u : 1u)
            << "the report goes once the file holds it";
    }
}

} // namespace
} // namespace tavrosk::test

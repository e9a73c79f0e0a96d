// The schema's version: databases written before it was recorded, fresh ones, newer ones.
#include "server_test_support.h"

#include "server/storage/storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

class SchemaTest : public EachEngineTest {
protected:
    Storage& storage() { return *m_storage; }

    // A database the service wrote before it recorded versions (its demo data with two weeks of
    // history), dumped from that service.
    void lay_out_unversioned()
    {
        m_storage.reset();
        m_db->run_sql("DROP TABLE IF EXISTS schema_version");
        m_db->run_sql("DROP TABLE IF EXISTS history_folded");
        const std::string file = std::string(TAVROSK_FIXTURES_DIR) + "/server/unversioned-" + m_db->engine() + ".sql";
        std::ifstream in(file);
        ASSERT_TRUE(in) << file;
        std::stringstream dump;
        dump << in.rdbuf();
        if (m_db->engine() == "sqlite") {
            // The fresh file the fixture made holds today's tables: start from an empty one.
            const std::string path = m_db->address().substr(std::string_view("sqlite:").size());
            for (const char* suffix : { "", "-wal", "-shm" }) {
                std::filesystem::remove(path + suffix);
            }
        } else {
            m_db->drop_service_tables();
        }
        m_db->run_sql(dump.str());
    }

    void set_version(int version)
    {
        m_db->run_sql(m_db->engine() == "sqlite" ? "PRAGMA user_version = " + std::to_string(version)
                                                 : "UPDATE schema_version SET version = " + std::to_string(version));
    }
};

TEST_P(SchemaTest, ADatabaseFromBeforeVersionsKeepsEverythingAndIsVersionedOnce)
{
    ASSERT_NO_FATAL_FAILURE(lay_out_unversioned());
    m_storage = m_db->open();

    const auto ana = storage().student_by_matricula("20231001");
    ASSERT_TRUE(ana);
    EXPECT_EQ(ana->branch_id, "101");
    EXPECT_EQ(ana->full_name, "Ana Souza");
    const auto history = storage().history(ana->id);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_LT(history[0].at, history[1].at);
    EXPECT_NE(history[0].values, history[1].values);
    EXPECT_EQ(storage().report(ana->id), history[1].values);
    EXPECT_EQ(storage().branches().size(), 10u);
    const auto teacher = storage().staff_by_email("professora@tavrosk.example");
    ASSERT_TRUE(teacher);
    EXPECT_EQ(teacher->branch_ids, std::vector<std::string> { "101" });
    // New rows take ids past the old ones.
    storage().store_reports(std::vector<StoredReport> { { ana->id, sample_report(5), 1799100000 } });
    EXPECT_EQ(storage().history(ana->id).size(), 3u);
    EXPECT_EQ(storage().upsert_students(std::vector<StudentInput> { { "777", {}, "Eva", {}, {}, "101" } }).added, 1u);
    EXPECT_NE(storage().student_by_matricula("777")->id, ana->id);
    // Every branch signs in without a PIN until a school turns it on.
    EXPECT_FALSE(ana->needs_pin);
    EXPECT_FALSE(storage().branch_asks_pin("101"));
    EXPECT_EQ(storage().student_pin_hash(ana->id), "");
    EXPECT_TRUE(storage().set_branch_pin("101", true));
    EXPECT_TRUE(storage().student_by_matricula("20231001")->needs_pin);

    // The version is recorded and trusted: a reopened database takes no step again, so a table
    // dropped behind the service's back stays missing.
    m_storage.reset();
    m_db->run_sql("DROP TABLE sign_in_failures");
    m_storage = m_db->open();
    EXPECT_THROW(storage().sign_in_failures("x", 0), StorageError);
    EXPECT_EQ(storage().history(ana->id).size(), 3u);
}

TEST_P(SchemaTest, ADatabaseOfANewerServiceIsRefused)
{
    m_storage.reset(); // a fresh database, of this service's version
    set_version(1000);
    EXPECT_THROW(m_db->open(), StorageError);
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaTest, ::testing::ValuesIn(kEngines),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

} // namespace
} // namespace tavrosk::test

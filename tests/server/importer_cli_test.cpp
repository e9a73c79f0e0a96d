// CSV imports and the admin command line.
#include "server_test_support.h"

#include "server/admin/cli.h"
#include "server/admin/importer.h"
#include "server/staff/staff_auth.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

// CSV imports are run straight against a storage, and admin commands through cli(), which hands
// back the exit status and the captured output. The import tests check that a file is taken whole
// or not at all, with errors that name the line. The command tests keep their database in a
// temporary directory and open it again through open_storage() to see what the commands left
// there. In the cases here, status 2 means the command line was wrong, and status 1 that it was
// well formed but could not be carried out.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override { m_storage = m_db.open(); }

    TestDatabase m_db { "sqlite" };
    std::unique_ptr<Storage> m_storage;
};

// Covers quoting and keys together. Commas and line breaks inside quotes belong to the field, and
// a doubled quote stands for one, so the last field of the first row reads Kids "A". The second
// row has only an e-mail and the third only a matricula, so either one is enough to identify a
// student.
TEST_F(ImportTest, ImportsQuotedFieldsAndUpdatesOnReimport)
{
    const std::string csv = "matricula,email,name,full_name,course_name\r\n"
                            "30001,eva@x.example,Eva,\"Alves, Eva\",\"Kids \"\"A\"\"\"\r\n"
                            ",\"joão@x.example\",João,\"João\nSilva\",Teens 1\r\n"
                            "30003,,Gil,Gil Souza,Kids 2\r\n";
    auto outcome = import_students_csv(*m_storage, csv);
    ASSERT_TRUE(outcome.ok()) << outcome.errors.front();
    EXPECT_EQ(outcome.added, 3u);
    const auto eva = m_storage->student_by_matricula("30001");
    ASSERT_TRUE(eva);
    EXPECT_EQ(eva->full_name, "Alves, Eva");
    EXPECT_EQ(eva->course_name, "Kids \"A\"");
    EXPECT_EQ(m_storage->student_by_email("joão@x.example")->full_name, "João\nSilva");

    // The same text again: all three rows must find their student by whichever key they have, so
    // nothing is added.
    outcome = import_students_csv(*m_storage, csv);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.added, 0u);
    EXPECT_EQ(outcome.updated, 3u);
}

TEST_F(ImportTest, ReportsEveryBadRowWithItsLineAndImportsNothing)
{
    const std::string csv = "matricula,email,name,full_name,course_name\n"
                            "40001,a@x,Ana,Ana A,K1\n"
                            "40002,b@x,Bia,\"two\nlines\"\n" // line 3: four columns (the record spans 3-4)
                            "40003,c@x,,C,K1\n" // line 5: no name
                            "4,d@x,Dani,D,K1\n" // line 6: one-character matricula
                            ",,Eli,E,K1\n" // line 7: no key
                            "40007,f@x,F\xFF,F,K1\n"; // line 8: not UTF-8
    const auto outcome = import_students_csv(*m_storage, csv);
    // Has to be an ASSERT, since the loop below indexes five errors without checking.
    ASSERT_EQ(outcome.errors.size(), 5u);
    const char* lines[] = { "line 3: expected 5 columns", "line 5: name", "line 6: matricula", "line 7: needs",
        "line 8: text is not valid UTF-8" };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(outcome.errors[i].starts_with(lines[i])) << outcome.errors[i];
    }
    // This row is valid in itself, so its absence shows that the bad rows held back the good one.
    EXPECT_FALSE(m_storage->student_by_matricula("40001"));
}

TEST_F(ImportTest, ChecksTheHeaderAndClashes)
{
    const struct {
        const char* what;
        std::string csv;
        const char* error_start;
    } cases[] = {
        { "wrong header", "matricula,email,name\n1,a,b\n", "line 1: header must read" },
        { "empty file", "", "line 1: missing header" },
        { "open quote", "matricula,email,name,full_name,course_name\n\"50001,a@x,A,A,K\n", "line 2: quoted field" },
        { "e-mail clash", "matricula,email,name,full_name,course_name\n50001,a@x,A,A,K\n50002,A@X,B,B,K\n",
            "line 3: e-mail" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = import_students_csv(*m_storage, c.csv);
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.errors.front().starts_with(c.error_start)) << outcome.errors.front();
        // In the clash case the row for 50001 is sound, so this also shows that nothing is written
        // before the whole file has been checked.
        EXPECT_FALSE(m_storage->student_by_matricula("50001"));
    }
}

// Empty address, phone and e-mail are accepted, as in branch 8, but an empty type is not.
TEST_F(ImportTest, ImportsBranchesWithAHeader)
{
    const std::string csv = "branch_id,code,address,phone,email,state,city,name,type\n"
                            "7,C7,\"Rua A, 1\",123,x@y,SP,São Paulo,Sé,Filial\n"
                            "8,C8,,,,PR,Curitiba,Batel,OVRA\n";
    auto outcome = import_branches_csv(*m_storage, csv);
    ASSERT_TRUE(outcome.ok()) << outcome.errors.front();
    // Counts the data rows, without the header.
    EXPECT_EQ(outcome.rows, 2u);
    auto rows = m_storage->branches();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Branch { "7", "C7", "Rua A, 1", "123", "x@y", "SP", "São Paulo", "Sé", "Filial" }));

    outcome = import_branches_csv(*m_storage,
        "branch_id,code,address,phone,email,state,city,name,type\n"
        "8,C8,,,,PR,Curitiba,Batel,Franquia\n"
        "9,C9,,,,PR,Curitiba,Centro,\n");
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_TRUE(outcome.errors[0].starts_with("line 3: ")) << outcome.errors[0];
    EXPECT_EQ(m_storage->branches()[1].type, "OVRA"); // nothing written

    // Without a header the first data row is refused as a wrong header, not skipped in silence.
    outcome = import_branches_csv(*m_storage, "8,C8,,,,PR,Curitiba,Batel,Franquia\n");
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.errors[0].starts_with("line 1: header must read")) << outcome.errors[0];
}

TEST(SchoolCli, StaffAccountsAndPasswordsFromStandardInput)
{
    TempDir dir;
    const std::string db = "sqlite:" + (dir.path() / "staff.db").string();
    // Seeding supplies the branches 101 and 102 that the new teacher is tied to. Branch 9 is not
    // among them, hence the failure below.
    ASSERT_EQ(cli({ "seed-demo", "--db", db }).status, 0);
    auto run = cli({ "add-staff", "--db", db, "--email", "rita@escola.example", "--name", "Rita", "--role", "teacher",
        "--branch", "101", "--branch", "102" });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "saved teacher rita@escola.example (no password yet: run set-password)\n");
    // A teacher with no branch and a role that does not exist are both usage errors, status 2. An
    // unknown branch takes a look into the database and gives 1.
    EXPECT_EQ(cli({ "add-staff", "--db", db, "--email", "a@b", "--name", "A", "--role", "teacher" }).status, 2);
    EXPECT_EQ(cli({ "add-staff", "--db", db, "--email", "a@b", "--name", "A", "--role", "boss" }).status, 2);
    run = cli({ "add-staff", "--db", db, "--email", "a@b", "--name", "A", "--role", "teacher", "--branch", "9" });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("unknown branch 9"), std::string::npos) << run.err;
    // No option takes a password.
    EXPECT_EQ(cli({ "set-password", "--db", db, "--email", "rita@escola.example", "--password", "x" }).status, 2);
    // The second argument of cli() is what the command reads from standard input.
    run = cli({ "set-password", "--db", db, "--email", "rita@escola.example" }, "short\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("at least 10 characters"), std::string::npos) << run.err;
    run = cli({ "set-password", "--db", db, "--email", "nobody@escola.example" }, "uma senha longa\n");
    EXPECT_EQ(run.status, 1);
    // The address is matched without regard to case, and the line ending, here CR and LF, must not
    // become part of the password. The two verify_password checks below confirm that.
    run = cli({ "set-password", "--db", db, "--email", "RITA@escola.example" }, "uma senha longa\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("uma senha"), std::string::npos);

    // Opened anew, so the check reads what the separate commands saved.
    const auto account = open_storage(db)->staff_by_email("rita@escola.example");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->branch_ids, (std::vector<std::string> { "101", "102" }));
    EXPECT_TRUE(account->password_hash.starts_with("$argon2id$")) << account->password_hash;
    EXPECT_TRUE(verify_password("uma senha longa", account->password_hash));
    EXPECT_FALSE(verify_password("uma senha longa\r", account->password_hash));

    // A departing teacher is shut out, sessions and all, and let in again with the same password.
    open_storage(db)->create_session("rita-phone", account->id, 1000);
    run = cli({ "disable-staff", "--db", db, "--email", "Rita@escola.example" });
    ASSERT_EQ(run.status, 0) << run.err;
    // The address is echoed as typed, not as stored.
    EXPECT_EQ(run.out, "disabled Rita@escola.example (its sessions ended)\n");
    EXPECT_TRUE(open_storage(db)->staff_by_email("rita@escola.example")->disabled);
    EXPECT_FALSE(open_storage(db)->session_account("rita-phone", 0, 0, 1010));
    EXPECT_EQ(cli({ "disable-staff", "--db", db, "--email", "nobody@escola.example" }).status, 1);
    EXPECT_EQ(cli({ "disable-staff", "--db", db }).status, 2);
    ASSERT_EQ(cli({ "enable-staff", "--db", db, "--email", "rita@escola.example" }).status, 0);
    const auto again = open_storage(db)->staff_by_email("rita@escola.example");
    EXPECT_FALSE(again->disabled);
    // Disabling and enabling leave the hash alone, so no new password has to be set.
    EXPECT_EQ(again->password_hash, account->password_hash);
}

TEST(SchoolCli, AdminCommandsChangeTheDatabase)
{
    TempDir dir;
    const std::string db = "sqlite:" + (dir.path() / "cli.db").string();

    auto run = cli({ "seed-demo", "--db", db });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("20231001"), std::string::npos);
    EXPECT_NE(run.out.find("Escola Parceira"), std::string::npos);
    // Seeding a second time must succeed, and --db=value is accepted as well as --db value.
    ASSERT_EQ(cli({ "seed-demo", "--db=" + db }).status, 0);

    run = cli({ "add-student", "--db", db, "--name", "Lia", "--matricula", "777", "--course", "Kids 3" });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "added student Lia\n");
    // The matricula 777 finds the existing student, so this is an update. No course is given, and
    // the earlier Kids 3 must survive, as checked at the end.
    run = cli({ "add-student", "--db", db, "--name", "Lia M.", "--matricula", "777", "--email", "lia@x" });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "updated student Lia M.\n");

    const auto csv = dir.path() / "students.csv";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the command reads it.
    std::ofstream(csv) << "matricula,email,name,full_name,course_name\n888,m@x,Mel,Mel M,K1\n88,,,N,K1\n";
    run = cli({ "import-students", "--db", db, csv.string() });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("students.csv: line 3: name is empty"), std::string::npos) << run.err;
    std::ofstream(csv) << "matricula,email,name,full_name,course_name\n888,m@x,Mel,Mel M,K1\n";
    run = cli({ "import-students", "--db", db, csv.string() });
    EXPECT_EQ(run.status, 0) << run.err;
    // One added, none updated: had the refused import kept its good row, student 888 would count
    // as updated here.
    EXPECT_EQ(run.out, "imported 1 students (1 added, 0 updated)\n");

    const auto storage = open_storage(db);
    const auto lia = storage->student_by_matricula("777");
    ASSERT_TRUE(lia);
    EXPECT_EQ(lia->name, "Lia M.");
    EXPECT_EQ(lia->email, "lia@x");
    EXPECT_EQ(lia->course_name, "Kids 3");
    EXPECT_TRUE(storage->student_by_email("m@x"));
    // Still ten after two seedings, so the second did not duplicate the branches.
    EXPECT_EQ(storage->branches().size(), 10u);
}

TEST(SchoolCli, RefusesWrongUsage)
{
    TempDir dir;
    const std::string db = "sqlite:" + (dir.path() / "cli.db").string();
    // Status 2 covers what the arguments alone show to be wrong: a missing or unknown option, a
    // student without a key, a one-character matricula, a listen address without a host, or port
    // 99999, above the highest, 65535. A missing file and a database kind that cannot be opened
    // give 1.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        { {}, 2 },
        { { "--help" }, 0 },
        { { "frobnicate" }, 2 },
        { { "add-student", "--db", db }, 2 },
        { { "add-student", "--db", db, "--name", "X" }, 2 },
        { { "add-student", "--db", db, "--name", "X", "--matricula", "1" }, 2 },
        { { "add-student", "--db", db, "--name", "X", "--nickname", "Y" }, 2 },
        { { "import-students", "--db", db }, 2 },
        { { "import-students", "--db", db, (dir.path() / "missing.csv").string() }, 1 },
        { { "seed-demo", "--db", "mysql://x" }, 1 },
        { { "serve", "--db", db, "--listen", "8765" }, 2 },
        { { "serve", "--db", db, "--listen", "127.0.0.1:99999" }, 2 },
    };
    for (const auto& c : cases) {
        const auto run = cli(c.args);
        // The first case has no arguments, so args[0] may be read only after the empty check.
        EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "" : c.args[0]) << " " << run.err;
    }
    EXPECT_NE(cli({ "--help" }).out.find("A header row IS"), std::string::npos);
}

} // namespace
} // namespace tavrosk::test
